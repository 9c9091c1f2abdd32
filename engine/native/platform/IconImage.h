#pragma once
// A window icon's pixels and the one scaling step every backend needs to give the
// system the sizes it asks for. Includes nothing of ours.

#include <cstdint>
#include <vector>

namespace Quorvane {

// Straight (not premultiplied) 0xAARRGGBB, rows top to bottom, no padding: what both
// SDL's ARGB8888 surfaces and a Windows icon's 32-bit colour bitmap hold.
struct IconImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint32_t> pixels;
};

// The icon within side x side pixels, keeping its shape: an image no larger comes back
// unchanged; a larger one is averaged down box by box (colours weighted by their
// alpha, so clear pixels do not darken the edges), which keeps thin lines of a big
// icon visible where picking every n-th pixel would drop them.
IconImage FitIcon(const IconImage& icon, std::int32_t side);

}  // namespace Quorvane
