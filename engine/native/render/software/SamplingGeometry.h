#pragma once
// Where an image lands on the software canvas: which pixels a drawn rectangle
// covers along each axis, which texel each shows, and exact quarter turns.
// Includes core and render only.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "render/Canvas.h"
#include "render/software/SoftwareCanvas.h"

namespace Quorvane {

// 32.32 fixed point, rounded to nearest.
inline std::int64_t Fixed32(double value) {
    const double scaled = std::clamp(value * 4294967296.0, -9.0e18, 9.0e18);
    return static_cast<std::int64_t>(scaled + (scaled >= 0.0 ? 0.5 : -0.5));
}

// Cosine and sine of a turn, exact for quarter turns so that 90 degrees maps
// pixels onto pixels.
struct QuarterTurn {
    double cosine = 1.0, sine = 0.0;
};

inline QuarterTurn Turn(float radians) {
    constexpr double kTau = 6.283185307179586;
    double turn = std::fmod(static_cast<double>(radians), kTau);
    if (turn < 0) turn += kTau;
    const double quarters = turn / (kTau / 4);
    const double nearest = std::round(quarters);
    if (std::abs(quarters - nearest) < 1e-6) {
        switch (static_cast<int>(nearest) % 4) {
            case 0: return {1.0, 0.0};
            case 1: return {0.0, 1.0};
            case 2: return {-1.0, 0.0};
            default: return {0.0, -1.0};
        }
    }
    return {std::cos(turn), std::sin(turn)};
}

// The rectangle and source an image draw needs before any pixel is touched.
inline bool DrawableImage(const SoftwareImage& image, const ImageDraw& draw) {
    return image.Width() > 0 && image.Height() > 0 && draw.sourceWidth > 0 && draw.sourceHeight > 0 &&
           draw.width > 0.0f && draw.height > 0.0f && std::isfinite(draw.x) && std::isfinite(draw.y) &&
           std::isfinite(draw.width) && std::isfinite(draw.height);
}

// The destination pixels along one axis: those whose centre lies in
// (origin, origin + size] (GDI+'s half-pixel offset, ties to the lower texel),
// clipped to [0, limit). A flipped axis mirrors the picture within the same
// pixels, so a sprite never shifts when it turns.
struct AxisSpan {
    double first = 0, last = 0;  // unclipped, so mirroring survives clipping
    std::int32_t clippedFirst = 0, clippedLast = -1;

    AxisSpan(double origin, double size, std::int32_t limit) {
        first = std::floor(origin - 0.5) + 1.0;
        last = std::floor(origin + size - 0.5);
        const double lo = std::max(first, 0.0);
        const double hi = std::min(last, static_cast<double>(limit) - 1.0);
        if (lo <= hi) {
            clippedFirst = static_cast<std::int32_t>(lo);
            clippedLast = static_cast<std::int32_t>(hi);
        }
    }
    bool Empty() const { return clippedLast < clippedFirst; }

    // The texel under each covered pixel, clipped first to last, into out: the
    // smallest k with (centre - origin) * texels <= (k + 1) * size. Stepping
    // through the pixels with exact products keeps ties exact (1.5 * 4 against 6)
    // and needs one division per image instead of one per pixel.
    void Map(double origin, double size, std::int32_t texels, bool flip, std::int32_t* out) const {
        const std::int32_t count = clippedLast - clippedFirst + 1;
        // Mirroring reverses the picture within the same pixels.
        const double start = flip ? first + last - clippedLast : clippedFirst;
        if (size == texels) {
            // 1:1: the k-th covered pixel shows texel k, whatever the fractional offset.
            const auto offset = static_cast<std::int32_t>(start - first);
            for (std::int32_t i = 0; i < count; ++i) out[i] = std::clamp(offset + i, 0, texels - 1);
            if (flip) std::reverse(out, out + count);
            return;
        }
        double numerator = (start + 0.5 - origin) * texels;
        double k = std::ceil(numerator / size) - 1.0;
        std::int32_t i = 0;
        for (; i < count; ++i) {
            while (numerator > (k + 1.0) * size) k += 1.0;
            while (k > 0.0 && numerator <= k * size) k -= 1.0;
            out[i] = static_cast<std::int32_t>(std::clamp(k, 0.0, texels - 1.0));
            numerator += texels;
            // Enlarged, the texel advances by at most one per pixel and never goes
            // back: one test without a branch gives what the loops above give.
            if (texels <= size) {
                ++i;
                break;
            }
        }
        for (; i < count; ++i) {
            k += numerator > (k + 1.0) * size ? 1.0 : 0.0;
            out[i] = static_cast<std::int32_t>(std::clamp(k, 0.0, texels - 1.0));
            numerator += texels;
        }
        if (flip) std::reverse(out, out + count);
    }
};

// The pixels of a turned rectangle, q = o + R (p - o): its bounding box clipped
// to the rows and columns drawn, and for each row the columns whose centre may
// lie inside it. Each row is computed from its own index, so a band's rows match
// the whole canvas's.
struct TurnedSpan {
    double x, y, w, h, ox, oy, cosine, sine;
    double firstRow = 1.0, lastRow = 0.0, firstColumn = 1.0, lastColumn = 0.0;

    TurnedSpan(const ImageDraw& draw, double cosine, double sine, std::int32_t rowTop, std::int32_t rowBottom,
               std::int32_t columns)
        : x(draw.x), y(draw.y), w(draw.width), h(draw.height), ox(draw.originX), oy(draw.originY), cosine(cosine),
          sine(sine), inverseCosine(cosine != 0.0 ? 1.0 / cosine : 0.0), inverseSine(sine != 0.0 ? -1.0 / sine : 0.0) {
        double minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
        for (const double px : {x, x + w}) {
            for (const double py : {y, y + h}) {
                const double qx = ox + cosine * (px - ox) - sine * (py - oy);
                const double qy = oy + sine * (px - ox) + cosine * (py - oy);
                minX = std::min(minX, qx);
                maxX = std::max(maxX, qx);
                minY = std::min(minY, qy);
                maxY = std::max(maxY, qy);
            }
        }
        firstRow = std::max(std::floor(minY), static_cast<double>(rowTop));
        lastRow = std::min(std::ceil(maxY), static_cast<double>(rowBottom) - 1.0);
        firstColumn = std::max(std::floor(minX), 0.0);
        lastColumn = std::min(std::ceil(maxX), static_cast<double>(columns) - 1.0);
    }
    bool Empty() const { return firstRow > lastRow || firstColumn > lastColumn; }

    // Along a row u and v change linearly with the column, so the covered columns
    // are solved for once per row: u0 and v0 at column 0's centre (their steps per
    // column are cosine and -sine), and [first, last], empty when first > last.
    // The test per pixel stays, so the span may be generous by a pixel at each end.
    void Row(std::int32_t row, double& u0, double& v0, double& first, double& last) const {
        const double dy = row + 0.5 - oy;
        u0 = ox + cosine * (0.5 - ox) + sine * dy - x;
        v0 = oy - sine * (0.5 - ox) + cosine * dy - y;
        first = firstColumn;
        last = lastColumn;
        Narrow(u0, cosine, inverseCosine, w, first, last);
        Narrow(v0, -sine, inverseSine, h, first, last);
    }

private:
    double inverseCosine, inverseSine;

    // Columns whose centre gives start + step * column in (0, high].
    static void Narrow(double start, double step, double inverseStep, double high, double& first, double& last) {
        if (step == 0.0) {
            if (!(start > 0.0 && start <= high)) first = 1.0, last = 0.0;
            return;
        }
        double a = -start * inverseStep, b = (high - start) * inverseStep;
        if (a > b) std::swap(a, b);
        first = std::max(first, std::floor(a) - 1.0);
        last = std::min(last, std::ceil(b) + 1.0);
    }
};

}  // namespace Quorvane
