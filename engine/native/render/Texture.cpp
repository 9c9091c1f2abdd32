#include "render/Texture.h"

#include <exception>

#include "core/Files.h"
#include "core/Log.h"
#include "core/NearestName.h"
#include "render/codecs/ImageCodecs.h"

namespace Quorvane {
namespace {

// Enough of a folder to find a slip in a name; a huge folder is not read whole.
constexpr std::size_t kMaxEntriesLooked = 4096;

// " (did you mean \"player.png\"?)" for a file of a near name beside the missing one.
std::string NearestSibling(const std::filesystem::path& path) {
    NearestName nearest(PathToString(path.filename()));
    std::error_code error;
    std::size_t looked = 0;
    for (std::filesystem::directory_iterator entry(path.parent_path(), error), end; !error && entry != end && looked < kMaxEntriesLooked;
         entry.increment(error), ++looked) {
        nearest.Consider(PathToString(entry->path().filename()));
    }
    return nearest.Best().empty() ? std::string() : " (did you mean \"" + nearest.Best() + "\"?)";
}

}  // namespace

bool Texture::Load(Canvas& canvas, std::string* problem) {
    if (loaded) return true;
    if (decoding.valid()) {
        image = decoding.get();
        if (image != nullptr) {
            decodedBytes = static_cast<std::size_t>(image->Width()) * static_cast<std::size_t>(image->Height()) * 4;
            loaded = true;
            released = false;
            return true;
        }
        // Failed: looked at again below, for the reason.
    }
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
        // The folder is searched for a near name only when the warning will be shown.
        if (!quiet && problem != nullptr) *problem = "Texture not found: " + PathToString(path) + NearestSibling(path);
        return false;
    }
    image = canvas.LoadImage(path);
    if (image == nullptr) {
        if (!quiet && problem != nullptr) {
            const std::string limit = ImageLimitProblem(path);
            *problem = "Texture could not be loaded: " + PathToString(path) + (limit.empty() ? "" : " (" + limit + ")");
        }
        return false;
    }
    decodedBytes = static_cast<std::size_t>(image->Width()) * static_cast<std::size_t>(image->Height()) * 4;
    loaded = true;
    released = false;
    return true;
}

std::unique_ptr<CanvasImage> Texture::Replace(std::unique_ptr<CanvasImage> newImage) {
    std::unique_ptr<CanvasImage> old = std::move(image);
    image = std::move(newImage);
    decodedBytes = static_cast<std::size_t>(image->Width()) * static_cast<std::size_t>(image->Height()) * 4;
    loaded = true;
    released = false;
    return old;
}

std::unique_ptr<CanvasImage> Texture::Release() {
    if (!loaded) return nullptr;
    decodedBytes = 0;
    loaded = false;
    released = true;
    return std::move(image);
}

}  // namespace Quorvane
