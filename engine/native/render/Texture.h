#pragma once
// One image file of the texture cache. Includes core, platform and render.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "render/Canvas.h"

namespace Quorvane {

// One image file of the texture cache: looked for and decoded once, and again
// only after the cache has released it to stay within its memory budget.
class Texture {
public:
    explicit Texture(std::filesystem::path path) : path(std::move(path)) {}
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // The file is being decoded on another thread (a preload); the next Load takes
    // that image, waiting for it if need be, rather than decoding again.
    void DecodeAhead(std::future<std::unique_ptr<CanvasImage>> image) { decoding = std::move(image); }
    bool Decoding() const { return decoding.valid(); }

    // Opens and decodes the file. On a first failure, problem (when given) says
    // "Texture not found: PATH" (with a file of a near name, if any) or "Texture
    // could not be loaded: PATH" (with the limit it exceeds); a reload after
    // Release leaves it empty whatever happens.
    bool Load(Canvas& canvas, std::string* problem = nullptr);
    bool IsLoaded() const { return loaded; }
    const CanvasImage* GetImage() const { return image.get(); }
    const std::filesystem::path& Path() const { return path; }

    // Gives up the decoded image (for the canvas to retire); the next Load decodes
    // the file again.
    std::unique_ptr<CanvasImage> Release();
    bool IsReleased() const { return released; }
    // Puts a newly decoded image of the file in place of the one held (the file
    // was edited); gives back the old one, for the canvas to retire.
    std::unique_ptr<CanvasImage> Replace(std::unique_ptr<CanvasImage> newImage);
    // Decoded bytes held (4 per texel).
    std::size_t DecodedBytes() const { return decodedBytes; }
    std::uint64_t lastUse = 0;  // the cache's use counter at this texture's last use

private:
    std::filesystem::path path;
    bool loaded = false;
    bool released = false;
    std::size_t decodedBytes = 0;
    std::unique_ptr<CanvasImage> image;
    std::future<std::unique_ptr<CanvasImage>> decoding;
};

}  // namespace Quorvane
