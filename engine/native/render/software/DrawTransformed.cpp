// Any rotation, sampling or source rectangle on the software canvas: each row's
// covered span (TurnedSpan), filled by the row samplers (RowSamplers.h) or, off
// the fixed-point path, pixel by pixel.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "render/software/BlendKernels.h"
#include "render/software/RowSamplers.h"
#include "render/software/SamplingGeometry.h"
#include "render/software/SoftwareCanvas.h"

namespace Quorvane {

void SoftwareCanvas::DrawTransformed(const SoftwareImage& image, const ImageDraw& draw, double cosine, double sine) {
    // Only texels inside both the source rectangle and the image are sampled.
    const std::int32_t sourceLeft = std::max(draw.sourceX, 0);
    const std::int32_t sourceTop = std::max(draw.sourceY, 0);
    const std::int64_t sourceRight = std::min<std::int64_t>(std::int64_t{draw.sourceX} + draw.sourceWidth, image.Width());
    const std::int64_t sourceBottom = std::min<std::int64_t>(std::int64_t{draw.sourceY} + draw.sourceHeight, image.Height());
    if (sourceRight <= sourceLeft || sourceBottom <= sourceTop) return;

    const TurnedSpan span(draw, cosine, sine, std::max(bandTop, 0), std::min(bandBottom, height), width);
    if (span.Empty()) return;
    const double w = draw.width, h = draw.height;
    const double firstRow = span.firstRow, lastRow = span.lastRow;

    const double scaleX = draw.sourceWidth / w;
    const double scaleY = draw.sourceHeight / h;
    const bool tinted = draw.tint != ColorA{255, 255, 255, 255};
    const TintFactors tint(draw.tint);
    const auto texel = [&](std::int64_t tx, std::int64_t ty) {
        tx = std::clamp<std::int64_t>(tx, sourceLeft, sourceRight - 1);
        ty = std::clamp<std::int64_t>(ty, sourceTop, sourceBottom - 1);
        return image.Row(static_cast<std::int32_t>(ty))[tx];
    };
    // Positions in 32.32 fixed point need scales that keep a row's positions far
    // from the int64 limits; a sprite squeezed below a millionth of a pixel per
    // texel takes the per-pixel path.
    const bool fixedPoint = std::abs(scaleX) < 1048576.0 && std::abs(scaleY) < 1048576.0;
    const std::int64_t stepU = Fixed32(cosine * scaleX), stepV = Fixed32(-sine * scaleY);
    const std::int64_t limitU = Fixed32(draw.sourceWidth), limitV = Fixed32(draw.sourceHeight);
    // Rows whose texels all lie in the image, with positions and steps that fit
    // 16.16 fixed point, take the vector path.
    const bool inImage = draw.sourceX >= 0 && draw.sourceY >= 0 &&
                         std::int64_t{draw.sourceX} + draw.sourceWidth <= image.Width() &&
                         std::int64_t{draw.sourceY} + draw.sourceHeight <= image.Height();
    const bool fastRows = inImage && draw.sourceWidth < 16384 && draw.sourceHeight < 16384 &&
                          std::abs(scaleX) < 1024.0 && std::abs(scaleY) < 1024.0;
    for (auto row = static_cast<std::int32_t>(firstRow); row <= static_cast<std::int32_t>(lastRow); ++row) {
        std::uint32_t* target = pixels + static_cast<std::size_t>(row) * width;
        double u0, v0, first, last;
        span.Row(row, u0, v0, first, last);
        if (first > last) continue;
        const auto begin = static_cast<std::int32_t>(first), end = static_cast<std::int32_t>(last);
        if (!draw.smooth && fixedPoint) {
            // Nearest texel in 32.32 fixed point: the texel position steps by a
            // constant per column, so a pixel costs adds, compares and a shift.
            std::int64_t tu = Fixed32((u0 + cosine * begin) * scaleX), tv = Fixed32((v0 - sine * begin) * scaleY);
            // Trim the span to the columns inside the rectangle, so the loop below
            // tests nothing per pixel: the position lies in (0, texels] on both axes.
            const auto inside = [&](std::int64_t u, std::int64_t v) { return u > 0 && u <= limitU && v > 0 && v <= limitV; };
            std::int32_t from = begin, to = end;
            while (from <= to && !inside(tu, tv)) ++from, tu += stepU, tv += stepV;
            std::int64_t lastU = tu + stepU * (to - from), lastV = tv + stepV * (to - from);
            while (to >= from && !inside(lastU, lastV)) --to, lastU -= stepU, lastV -= stepV;
            if (from > to) continue;
            if (row + kPrefetchRows <= lastRow) PrefetchRowsAhead(target + from, width, to - from + 1);
            if (fastRows) {
                // 32.32 to 16.16: the span was trimmed with the finer positions.
                const TurnedRow turned{image.Row(0), image.Width(), draw.sourceX, draw.sourceY, draw.sourceWidth,
                                       draw.sourceHeight, static_cast<std::int32_t>(tu >> 16),
                                       static_cast<std::int32_t>(tv >> 16), static_cast<std::int32_t>(stepU >> 16),
                                       static_cast<std::int32_t>(stepV >> 16), draw.flipX, draw.flipY};
                DrawTurnedRow(turned, tinted ? &tint : nullptr, target + from, to - from + 1);
                continue;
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
            continue;
        }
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
            std::uint32_t source = Bilinear(texel(tx, ty), texel(tx + 1, ty), texel(tx, ty + 1), texel(tx + 1, ty + 1), wx, wy);
            if (source == 0) continue;
            if (tinted) source = tint(source);
            target[column] = BlendOver(source, target[column]);
        }
    }
}


}  // namespace Quorvane
