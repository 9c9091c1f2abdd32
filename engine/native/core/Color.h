#pragma once
// The two colours every room passes around: the opaque one of the base lines and
// project.json, and the one with alpha of the drawing extension. Ground floor.

#include <cstdint>

namespace Quorvane {

struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    bool operator==(const Color&) const = default;
};

// A colour with straight (not premultiplied) alpha; 255 is opaque.
struct ColorA {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;
    bool operator==(const ColorA&) const = default;
};

}  // namespace Quorvane
