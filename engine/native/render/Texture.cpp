#include "render/Texture.h"

#include <exception>

#include "core/Files.h"
#include "core/Log.h"

namespace Quorvane {

bool Texture::Load(Canvas& canvas, std::string* problem) {
    if (loaded) return true;
    const bool quiet = released;
    bool exists = false;
    try {
        exists = FileExists(path);
    } catch (const std::exception&) {
        // An existence query that fails (a parent folder we may not read) is
        // reported as an unloadable texture rather than ending the game.
        exists = true;
    }
    if (!exists) {
        if (!quiet && problem != nullptr) *problem = "Texture not found: " + PathToString(path);
        return false;
    }
    image = canvas.LoadImage(path);
    if (image == nullptr) {
        if (!quiet && problem != nullptr) *problem = "Texture could not be loaded: " + PathToString(path);
        return false;
    }
    decodedBytes = static_cast<std::size_t>(image->Width()) * static_cast<std::size_t>(image->Height()) * 4;
    loaded = true;
    released = false;
    return true;
}

std::unique_ptr<CanvasImage> Texture::Release() {
    if (!loaded) return nullptr;
    decodedBytes = 0;
    loaded = false;
    released = true;
    return std::move(image);
}

}  // namespace Quorvane
