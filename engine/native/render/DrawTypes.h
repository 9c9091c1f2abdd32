#pragma once
// Small drawing enums shared by the draw list and the canvas. Includes core and render.

#include <cstdint>

#include "core/Color.h"

namespace Quorvane {

enum class DrawSpace : std::uint8_t { World = 0, Screen = 1 };
enum class TextAlign : std::uint8_t { Left = 0, Center = 1, Right = 2 };

}  // namespace Quorvane
