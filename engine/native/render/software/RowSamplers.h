#pragma once
// The row samplers of a turned or resampled image on the software canvas:
// nearest texels in fixed point (a vector row where it fits), or each pixel
// mapped back exactly, nearest or bilinear.
// Includes core and render only.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "render/Canvas.h"
#include "render/software/BlendKernels.h"
#include "render/software/SamplingGeometry.h"
#include "render/software/SoftwareCanvas.h"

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

// The texels of one turned or resampled image draw and the rows that sample
// them, given a row's first column and its u, v there (TurnedSpan::Row). Only
// texels inside both the source rectangle and the image are sampled.
class TurnedSampler {
public:
    TurnedSampler(const SoftwareImage& image, const ImageDraw& draw, double cosine, double sine)
        : image(image), draw(draw), cosine(cosine), sine(sine), tint(draw.tint) {
        sourceLeft = std::max(draw.sourceX, 0);
        sourceTop = std::max(draw.sourceY, 0);
        sourceRight = std::min<std::int64_t>(std::int64_t{draw.sourceX} + draw.sourceWidth, image.Width());
        sourceBottom = std::min<std::int64_t>(std::int64_t{draw.sourceY} + draw.sourceHeight, image.Height());
        scaleX = draw.sourceWidth / static_cast<double>(draw.width);
        scaleY = draw.sourceHeight / static_cast<double>(draw.height);
        tinted = draw.tint != ColorA{255, 255, 255, 255};
        // Positions in 32.32 fixed point need scales that keep a row's positions far
        // from the int64 limits; a sprite squeezed below a millionth of a pixel per
        // texel takes the per-pixel path.
        fixedPoint = std::abs(scaleX) < 1048576.0 && std::abs(scaleY) < 1048576.0;
        stepU = Fixed32(cosine * scaleX);
        stepV = Fixed32(-sine * scaleY);
        limitU = Fixed32(draw.sourceWidth);
        limitV = Fixed32(draw.sourceHeight);
        // Rows whose texels all lie in the image, with positions and steps that fit
        // 16.16 fixed point, take the vector path.
        const bool inImage = draw.sourceX >= 0 && draw.sourceY >= 0 &&
                             std::int64_t{draw.sourceX} + draw.sourceWidth <= image.Width() &&
                             std::int64_t{draw.sourceY} + draw.sourceHeight <= image.Height();
        fastRows = inImage && draw.sourceWidth < 16384 && draw.sourceHeight < 16384 && std::abs(scaleX) < 1024.0 &&
                   std::abs(scaleY) < 1024.0;
    }
    bool Empty() const { return sourceRight <= sourceLeft || sourceBottom <= sourceTop; }
    // Whether NearestFixedRow serves this draw.
    bool FixedPoint() const { return !draw.smooth && fixedPoint; }

    // Nearest texel in 32.32 fixed point: the texel position steps by a constant
    // per column, so a pixel costs adds, compares and a shift. The columns drawn
    // in [from, to] (none when from > to), for the caller's prefetch, are set
    // before any pixel is touched through prefetch(from, to).
    template <typename Prefetch>
    void NearestFixedRow(std::uint32_t* target, double u0, double v0, std::int32_t begin, std::int32_t end,
                         Prefetch&& prefetch) const {
        std::int64_t tu = Fixed32((u0 + cosine * begin) * scaleX), tv = Fixed32((v0 - sine * begin) * scaleY);
        // Trim the span to the columns inside the rectangle, so the loop below
        // tests nothing per pixel: the position lies in (0, texels] on both axes.
        const auto inside = [&](std::int64_t u, std::int64_t v) { return u > 0 && u <= limitU && v > 0 && v <= limitV; };
        std::int32_t from = begin, to = end;
        while (from <= to && !inside(tu, tv)) ++from, tu += stepU, tv += stepV;
        std::int64_t lastU = tu + stepU * (to - from), lastV = tv + stepV * (to - from);
        while (to >= from && !inside(lastU, lastV)) --to, lastU -= stepU, lastV -= stepV;
        if (from > to) return;
        prefetch(from, to);
        if (fastRows) {
            // 32.32 to 16.16: the span was trimmed with the finer positions.
            const TurnedRow turned{image.Row(0), image.Width(), draw.sourceX, draw.sourceY, draw.sourceWidth,
                                   draw.sourceHeight, static_cast<std::int32_t>(tu >> 16),
                                   static_cast<std::int32_t>(tv >> 16), static_cast<std::int32_t>(stepU >> 16),
                                   static_cast<std::int32_t>(stepV >> 16), draw.flipX, draw.flipY};
            DrawTurnedRow(turned, tinted ? &tint : nullptr, target + from, to - from + 1);
            return;
        }
        for (std::int32_t column = from; column <= to; ++column, tu += stepU, tv += stepV) {
            // A turned rectangle is convex, so the span between its edges is inside.
            auto ku = static_cast<std::int32_t>((tu - 1) >> 32), kv = static_cast<std::int32_t>((tv - 1) >> 32);
            if (draw.flipX) ku = draw.sourceWidth - 1 - ku;
            if (draw.flipY) kv = draw.sourceHeight - 1 - kv;
            const std::int64_t tx = std::int64_t{draw.sourceX} + ku, ty = std::int64_t{draw.sourceY} + kv;
            if (tx < sourceLeft || tx >= sourceRight || ty < sourceTop || ty >= sourceBottom) continue;
            std::uint32_t source = image.Row(static_cast<std::int32_t>(ty))[tx];
            if (tinted) source = tint(source);
            target[column] = BlendOver(source, target[column]);
        }
    }

    // Each pixel mapped back on its own in doubles: nearest, or bilinear when smooth.
    void ExactRow(std::uint32_t* target, double u0, double v0, std::int32_t begin, std::int32_t end) const {
        const double w = draw.width, h = draw.height;
        for (std::int32_t column = begin; column <= end; ++column) {
            const double u = u0 + cosine * column;
            const double v = v0 - sine * column;
            if (!(u > 0.0 && u <= w && v > 0.0 && v <= h)) continue;
            if (!draw.smooth) {
                const auto nearest = [](double offset, double scale, std::int32_t texels, bool flip) {
                    const double k = std::clamp(std::ceil(offset * scale) - 1.0, 0.0, texels - 1.0);
                    return flip ? texels - 1 - static_cast<std::int64_t>(k) : static_cast<std::int64_t>(k);
                };
                const std::int64_t tx = draw.sourceX + nearest(u, scaleX, draw.sourceWidth, draw.flipX);
                const std::int64_t ty = draw.sourceY + nearest(v, scaleY, draw.sourceHeight, draw.flipY);
                if (tx < sourceLeft || tx >= sourceRight || ty < sourceTop || ty >= sourceBottom) continue;
                std::uint32_t source = image.Row(static_cast<std::int32_t>(ty))[tx];
                if (tinted) source = tint(source);
                target[column] = BlendOver(source, target[column]);
                continue;
            }
            // Texel centres sit at half-texel positions; neighbours clamp at the
            // source rectangle's edge so atlas neighbours never bleed in.
            const double fu = (draw.flipX ? w - u : u) * scaleX - 0.5;
            const double fv = (draw.flipY ? h - v : v) * scaleY - 0.5;
            const double flooredU = std::floor(fu), flooredV = std::floor(fv);
            const auto tx = static_cast<std::int64_t>(flooredU) + draw.sourceX;
            const auto ty = static_cast<std::int64_t>(flooredV) + draw.sourceY;
            const auto wx = static_cast<std::uint32_t>((fu - flooredU) * 256.0 + 0.5);
            const auto wy = static_cast<std::uint32_t>((fv - flooredV) * 256.0 + 0.5);
            std::uint32_t source = Bilinear(Texel(tx, ty), Texel(tx + 1, ty), Texel(tx, ty + 1), Texel(tx + 1, ty + 1), wx, wy);
            if (source == 0) continue;
            if (tinted) source = tint(source);
            target[column] = BlendOver(source, target[column]);
        }
    }

private:
    std::uint32_t Texel(std::int64_t tx, std::int64_t ty) const {
        tx = std::clamp<std::int64_t>(tx, sourceLeft, sourceRight - 1);
        ty = std::clamp<std::int64_t>(ty, sourceTop, sourceBottom - 1);
        return image.Row(static_cast<std::int32_t>(ty))[tx];
    }

    const SoftwareImage& image;
    const ImageDraw& draw;
    double cosine, sine;
    TintFactors tint;
    std::int32_t sourceLeft, sourceTop;
    std::int64_t sourceRight, sourceBottom;
    double scaleX, scaleY;
    bool tinted, fixedPoint, fastRows;
    std::int64_t stepU, stepV, limitU, limitV;
};

}  // namespace Quorvane
