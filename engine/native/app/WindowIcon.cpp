/*
 * Turns an image file into window-icon pixels. It first checks that the path is a regular file,
 * then decodes it with the runtime's shared codecs. Each pixel is then changed from premultiplied
 * to straight alpha, and FitIcon brings the result down to kMaxIconSide. Any failure returns
 * nothing, with the reason in problem.
 */
#include "app/WindowIcon.h"

#include <algorithm>
#include <system_error>

#include "render/codecs/ImageCodecs.h"
#include "render/software/SoftwareCanvas.h"

namespace Quorvane {

std::optional<IconImage> LoadIconImage(const std::filesystem::path& path, std::string& problem) {
    std::error_code error;
    // With an error_code neither query throws; exists tells a folder or other entry apart from a
    // missing path.
    if (!std::filesystem::is_regular_file(path, error)) {
        problem = std::filesystem::exists(path, error) ? "it is not a file" : "it does not exist";
        return std::nullopt;
    }
    const std::unique_ptr<SoftwareImage> image = DecodeImageFile(path);
    if (!image) {
        // A non-empty limit reason replaces the generic message about unreadable formats.
        const std::string limit = ImageLimitProblem(path);
        problem = limit.empty() ? "it is not an image the runtime can read (PNG, JPEG, BMP, GIF or TGA)" : limit;
        return std::nullopt;
    }
    IconImage icon;
    icon.width = image->Width();
    icon.height = image->Height();
    icon.pixels.reserve(static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height));
    // Images are kept premultiplied for drawing; icons are straight alpha.
    for (std::int32_t y = 0; y < icon.height; ++y) {
        const std::uint32_t* row = image->Row(y);
        for (std::int32_t x = 0; x < icon.width; ++x) {
            const std::uint32_t p = row[x];
            // Alpha is the top byte; the three colour bytes below it are each divided back by it.
            const std::uint32_t a = p >> 24;
            // A fully transparent pixel becomes all zero, which also avoids dividing by zero; an
            // opaque pixel needs no change.
            if (a == 0 || a == 255) {
                icon.pixels.push_back(a == 0 ? 0 : p);
                continue;
            }
            // Rounded division, clamped for colour above alpha: c 64, a 128 gives (16320 + 64) /
            // 128 = 128.
            const auto straight = [a](std::uint32_t c) { return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a); };
            icon.pixels.push_back(a << 24 | straight((p >> 16) & 0xFF) << 16 | straight((p >> 8) & 0xFF) << 8 |
                                  straight(p & 0xFF));
        }
    }
    return FitIcon(icon, kMaxIconSide);
}

}  // namespace Quorvane
