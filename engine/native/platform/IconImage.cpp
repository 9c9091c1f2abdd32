/*
 * Shrinks an icon to fit a square bound by averaging boxes of source pixels. Each output pixel
 * takes the box's mean alpha and its alpha-weighted mean colour, so fully clear source pixels add
 * nothing to the colour. Icons already inside the bound come back as they are.
 */
#include "platform/IconImage.h"

#include <algorithm>

namespace Quorvane {

IconImage FitIcon(const IconImage& icon, std::int32_t side) {
    // A non-positive bound or an empty source gives an empty image rather than a division by zero
    // below.
    if (side <= 0 || icon.width <= 0 || icon.height <= 0) return {};
    if (icon.width <= side && icon.height <= side) return icon;
    IconImage out;
    const std::int64_t longer = std::max(icon.width, icon.height);
    // Both sides scale by side/longer, so the shape is kept, and each is at least one pixel: a
    // 100x50 icon with side 32 becomes 32x16.
    out.width = static_cast<std::int32_t>(std::max<std::int64_t>(1, icon.width * side / longer));
    out.height = static_cast<std::int32_t>(std::max<std::int64_t>(1, icon.height * side / longer));
    out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    for (std::int32_t y = 0; y < out.height; ++y) {
        const std::int32_t top = static_cast<std::int32_t>(std::int64_t{y} * icon.height / out.height);
        // Row boxes tile the source: for 50 rows into 16, y=0 takes rows 0..2 and y=15 takes rows
        // 46..49. The max keeps every box at least one row tall.
        const std::int32_t bottom = std::max(top + 1, static_cast<std::int32_t>(std::int64_t{y + 1} * icon.height / out.height));
        for (std::int32_t x = 0; x < out.width; ++x) {
            const std::int32_t left = static_cast<std::int32_t>(std::int64_t{x} * icon.width / out.width);
            const std::int32_t right = std::max(left + 1, static_cast<std::int32_t>(std::int64_t{x + 1} * icon.width / out.width));
            std::uint64_t a = 0, r = 0, g = 0, b = 0;
            for (std::int32_t sy = top; sy < bottom; ++sy) {
                const std::uint32_t* row = icon.pixels.data() + static_cast<std::size_t>(sy) * static_cast<std::size_t>(icon.width);
                for (std::int32_t sx = left; sx < right; ++sx) {
                    const std::uint32_t p = row[sx];
                    const std::uint32_t alpha = p >> 24;
                    a += alpha;
                    r += ((p >> 16) & 0xFF) * alpha;
                    g += ((p >> 8) & 0xFF) * alpha;
                    b += (p & 0xFF) * alpha;
                }
            }
            // Clear pixels count in the box size, so alpha is averaged over the whole box, while
            // colour is divided by the alpha sum. Two opaque red and two clear pixels give alpha
            // (510+2)/4 = 128 and red (255*510+255)/510 = 255.
            const std::uint64_t count = static_cast<std::uint64_t>(bottom - top) * static_cast<std::uint64_t>(right - left);
            std::uint32_t pixel = 0;
            // A fully clear box stays 0, which also avoids dividing by a zero alpha sum.
            if (a != 0) {
                pixel = static_cast<std::uint32_t>((a + count / 2) / count) << 24 |
                        static_cast<std::uint32_t>((r + a / 2) / a) << 16 | static_cast<std::uint32_t>((g + a / 2) / a) << 8 |
                        static_cast<std::uint32_t>((b + a / 2) / a);
            }
            out.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) + static_cast<std::size_t>(x)] = pixel;
        }
    }
    return out;
}

}  // namespace Quorvane
