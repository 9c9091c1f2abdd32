#pragma once
// project.json's "icon" read into the pixels a window icon is made of. App room:
// may include every room.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/IconImage.h"

namespace Quorvane {

// The largest icon a window is handed (the biggest any desktop shows); a larger
// image is averaged down to it.
constexpr std::int32_t kMaxIconSide = 256;

// Decodes the image with the runtime's image codecs and their limits; nothing, with
// why in problem ("it does not exist", "it is not an image the runtime can read"),
// when it cannot.
std::optional<IconImage> LoadIconImage(const std::filesystem::path& path, std::string& problem);

}  // namespace Quorvane
