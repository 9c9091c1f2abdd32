#pragma once
// The row samplers of a turned or resampled image on the software canvas: a
// nearest-texel row in fixed point (eight pixels at a time where the processor
// allows) and the bilinear texel.
// Includes core and render only.

#include <cstdint>

#include "render/software/BlendKernels.h"

namespace Quorvane {

// One row of a turned, nearest-sampled image whose texels all lie inside the
// image: positions in 16.16 fixed point, stepping per column.
struct TurnedRow {
    const std::uint32_t* texels;  // the image's first texel
    std::int32_t imageWidth;
    std::int32_t sourceX, sourceY, sourceWidth, sourceHeight;
    std::int32_t u, v, stepU, stepV;  // at the first column
    bool flipX, flipY;
};

// Draws the row: eight pixels at a time where the processor allows, the rest
// one by one; tint null when the image is drawn untinted.
void DrawTurnedRow(const TurnedRow& row, const TintFactors* tint, std::uint32_t* target, std::int32_t count);

// Weights are in 1/256: wx = 0 takes the left texels, 256 the right ones.
inline std::uint32_t Bilinear(std::uint32_t topLeft, std::uint32_t topRight, std::uint32_t bottomLeft,
                              std::uint32_t bottomRight, std::uint32_t wx, std::uint32_t wy) {
    std::uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const auto at = [shift](std::uint32_t texel) { return (texel >> shift) & 0xFFu; };
        const std::uint32_t top = at(topLeft) * (256 - wx) + at(topRight) * wx;
        const std::uint32_t bottom = at(bottomLeft) * (256 - wx) + at(bottomRight) * wx;
        result |= ((top * (256 - wy) + bottom * wy + 32768u) >> 16) << shift;
    }
    return result;
}

}  // namespace Quorvane
