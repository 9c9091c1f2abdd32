/*
 * Keeps a 32-bit pixel buffer and draws into it. Each image is checked once when built: whether it
 * is opaque, and which columns of each row hold anything but zero. Rectangle fills and blends are
 * clipped first to the canvas and then to the band [bandTop, bandBottom). Image draws are checked
 * by DrawableImage, then take one of three paths: DrawOneToOne for untinted 1:1 copies,
 * DrawAxisAligned for mapped rows and columns, or DrawTransformed for anything turned, smoothed or
 * outside the image. A band canvas set up with DrawInto writes into its owner's pixels, and the
 * scratch vectors are reused from draw to draw.
 */
#include "render/software/SoftwareCanvas.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "render/software/BlendKernels.h"
#include "render/software/SamplingGeometry.h"

namespace Quorvane {

// Opaque only when every texel's top byte is 255; an image with no texels counts as opaque, since
// all_of over nothing is true.
SoftwareImage::SoftwareImage(std::int32_t w, std::int32_t h, std::vector<std::uint32_t> data)
    : width(w), height(h), pixels(std::move(data)),
      opaque(std::all_of(pixels.begin(), pixels.end(), [](std::uint32_t p) { return (p >> 24) == 255u; })) {
    // A negative height leaves covered empty and the loop below never runs.
    covered.resize(static_cast<std::size_t>(std::max(height, 0)));
    std::int64_t steps = 0, trimmedSteps = 0;  // eight-pixel steps to draw every row
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint32_t* row = Row(y);
        // Zero texels are trimmed from both ends; a row of all zeros ends with first == last ==
        // width, an empty run.
        std::int32_t first = 0, last = width;
        while (first < last && row[first] == 0u) ++first;
        while (last > first && row[last - 1] == 0u) --last;
        covered[static_cast<std::size_t>(y)] = {first, last};
        // The rows are costed in eight-texel steps, rounded up per row.
        steps += (width + 7) / 8;
        trimmedSteps += (last - first + 7) / 8;
    }
    // Trimming pays when it removes at least a quarter of the steps: a 32-wide row is 4 steps, and
    // 16 covered texels need 2 (8 <= 12, trimmed), but 25 still need 4 (16 > 12, not trimmed).
    trimmed = !opaque && trimmedSteps * 4 <= steps * 3;
}

// Clamping comes before the comparison, so an oversized request that clamps to the current size
// changes nothing and keeps the pixels.
void SoftwareCanvas::Resize(std::int32_t newWidth, std::int32_t newHeight) {
    newWidth = std::clamp(newWidth, 0, kMaxSide);
    newHeight = std::clamp(newHeight, 0, kMaxSide);
    if (newWidth == width && newHeight == height) return;
    width = newWidth;
    height = newHeight;
    // A new size clears to zero and points pixels back at this canvas's own buffer.
    buffer.assign(static_cast<std::size_t>(width) * height, 0u);
    pixels = buffer.data();
}

// Only the pointer and size are taken, no pixels are copied; every later fill and draw is clipped
// to rows [top, bottom).
void SoftwareCanvas::DrawInto(const SoftwareCanvas& owner, std::int32_t top, std::int32_t bottom) {
    pixels = owner.pixels;
    width = owner.width;
    height = owner.height;
    bandTop = top;
    bandBottom = bottom;
}

// Coordinates are 64-bit so that edges from the 32-bit entry points, even shifted by the outline's
// pen, never overflow. The default bandBottom of INT32_MAX is cut down to the height here.
void SoftwareCanvas::Fill(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom, std::uint32_t value) {
    left = std::max<std::int64_t>(left, 0);
    top = std::max<std::int64_t>(top, std::max(bandTop, 0));
    right = std::min<std::int64_t>(right, width);
    bottom = std::min<std::int64_t>(bottom, std::min(bandBottom, height));
    if (right <= left || bottom <= top) return;
    // Whole rows lie end to end: a clear is one run.
    if (left == 0 && right == width) {
        // Rows are contiguous with stride width, so full-width rows form one run.
        FillRun(pixels + top * width, (bottom - top) * width, value);
        return;
    }
    for (std::int64_t y = top; y < bottom; ++y) FillRun(pixels + y * width + left, right - left, value);
}

void SoftwareCanvas::FillRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, Color color) {
    Fill(left, top, right, bottom, Pack(color));
}

void SoftwareCanvas::OutlineRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, Color color) {
    // The 2-pixel pen straddles the left and top edges and lies inside the right and
    // bottom ones. 64-bit arithmetic keeps the edges of INT_MIN/INT_MAX rectangles exact.
    std::int64_t l = std::min(left, right), r = std::max(left, right);
    std::int64_t t = std::min(top, bottom), b = std::max(top, bottom);
    // A degenerate rectangle draws nothing. For (10,10)-(20,20) the strips are rows 9–10 and 18–19
    // over columns 9–19, and columns 9–10 and 18–19 over rows 9–19.
    if (l == r || t == b) return;
    const std::uint32_t value = Pack(color);
    Fill(l - 1, t - 1, r, t + 1, value);  // top
    Fill(l - 1, b - 2, r, b, value);      // bottom
    Fill(l - 1, t - 1, l + 1, b, value);  // left
    Fill(r - 2, t - 1, r, b, value);      // right
}

// The whole image is the source, and the draw goes straight to the axis-aligned path with no
// rotation check.
void SoftwareCanvas::DrawImage(const CanvasImage& canvasImage, float x, float y, float w, float h, bool flipX, bool flipY) {
    const auto& image = static_cast<const SoftwareImage&>(canvasImage);
    ImageDraw draw;
    draw.sourceWidth = image.Width();
    draw.sourceHeight = image.Height();
    draw.x = x;
    draw.y = y;
    draw.width = w;
    draw.height = h;
    draw.flipX = flipX;
    draw.flipY = flipY;
    if (!DrawableImage(image, draw)) return;
    DrawAxisAligned(image, draw);
}

void SoftwareCanvas::DrawAxisAligned(const SoftwareImage& image, const ImageDraw& draw) {
    const float x = draw.x, y = draw.y, w = draw.width, h = draw.height;
    const std::int32_t texelsX = draw.sourceWidth;
    const std::int32_t texelsY = draw.sourceHeight;
    const AxisSpan columns(x, w, width);
    const AxisSpan rows(y, h, height);
    if (columns.Empty() || rows.Empty()) return;
    const std::int32_t firstX = columns.clippedFirst;

    const std::int32_t count = columns.clippedLast - firstX + 1;
    // Any tint other than opaque white counts as tinted.
    const bool tinted = draw.tint != ColorA{255, 255, 255, 255};
    // A vertical flip stays on the fast path through rowSign; a horizontal flip, a scale or a tint
    // does not.
    if (!draw.flipX && w == static_cast<float>(texelsX) && h == static_cast<float>(texelsY) && !tinted) {
        // Pixel k of a span shows texel k: row - first down, last - row mirrored
        // (the picture turns within its pixels). At 1:1 both are small.
        const auto rowBase = static_cast<std::int32_t>(draw.flipY ? rows.last : -rows.first);
        // The texel column is non-zero when the left edge is clipped: firstX - columns.first
        // pixels are skipped.
        DrawOneToOne(image, firstX, count, draw.sourceX + static_cast<std::int32_t>(firstX - columns.first),
                     draw.sourceY + rowBase, draw.flipY ? -1 : 1, std::max(rows.clippedFirst, bandTop),
                     std::min(rows.clippedLast, bandBottom - 1));
        return;
    }
    // Rows are mapped over the full clipped span and not just the band, so indexing by row -
    // rows.clippedFirst matches the whole canvas.
    sourceRows.resize(static_cast<std::size_t>(rows.clippedLast - rows.clippedFirst + 1));
    rows.Map(y, h, texelsY, draw.flipY, sourceRows.data());
    // At 1:1 the columns run on one by one and rows are read in place; otherwise
    // each texel row is expanded once and reused by the rows that repeat it.
    const bool contiguous = !draw.flipX && w == static_cast<float>(texelsX);
    // Only at 1:1 is the offset into the row small (under one image width from
    // the left edge); elsewhere columns.first may lie far outside the int range,
    // so it is converted only when it is used.
    const std::int32_t firstColumn = contiguous ? static_cast<std::int32_t>(firstX - columns.first) : 0;
    if (!contiguous) {
        // The last chunk of the plan may be partial and is padded to eight entries, which is why
        // expandedRow has eight spare entries.
        sourceColumns.resize(static_cast<std::size_t>(count));
        columns.Map(x, w, texelsX, draw.flipX, sourceColumns.data());
        expandedRow.resize(static_cast<std::size_t>(count) + 8);
    }
    // available counts the texels from the source's first column to the end of the image row.
    const bool permuted = !contiguous && PlanExpansion(image.Width() - draw.sourceX, count);
    if (tinted) tintedRow.resize(static_cast<std::size_t>(count));
    // -1 means no row has been expanded yet. Consecutive canvas rows that share a texel row, as
    // when enlarged, reuse the expansion.
    std::int32_t expandedTexelRow = -1;
    // The destination columns whose texels lie in image columns [first, last).
    // Texel columns rise (or, mirrored, fall) along the row, so they are one run.
    const auto coveredRun = [&](SoftwareImage::Covered texels) -> std::pair<std::int32_t, std::int32_t> {
        // low and high are the covered columns relative to the source rectangle. Unflipped,
        // sourceColumns rises, so lower_bound finds the run: for {0,0,1,1,2,2}, low 1 and high 2
        // give [2,4). Flipped, it falls, so partition_point splits on >=.
        const std::int32_t low = texels.first - draw.sourceX, high = texels.last - draw.sourceX;
        if (contiguous) return {std::clamp(low - firstColumn, 0, count), std::clamp(high - firstColumn, 0, count)};
        const std::int32_t* const begin = sourceColumns.data();
        const std::int32_t* const end = begin + count;
        if (!draw.flipX) {
            return {static_cast<std::int32_t>(std::lower_bound(begin, end, low) - begin),
                    static_cast<std::int32_t>(std::lower_bound(begin, end, high) - begin)};
        }
        return {static_cast<std::int32_t>(std::partition_point(begin, end, [high](std::int32_t t) { return t >= high; }) - begin),
                static_cast<std::int32_t>(std::partition_point(begin, end, [low](std::int32_t t) { return t >= low; }) - begin)};
    };

    // The rows were mapped for the whole picture, so a band draws its rows exactly
    // as the whole canvas would.
    const std::int32_t lastRow = std::min(rows.clippedLast, bandBottom - 1);
    // Only the band's rows are drawn, but they index the sourceRows mapped for the whole picture.
    for (std::int32_t row = std::max(rows.clippedFirst, bandTop); row <= lastRow; ++row) {
        const std::int32_t texelRow = sourceRows[row - rows.clippedFirst];
        const std::uint32_t* source = image.Row(draw.sourceY + texelRow) + draw.sourceX;
        if (contiguous) {
            source += firstColumn;
        } else {
            if (texelRow != expandedTexelRow) {
                if (permuted) ExpandRow(source, chunkBases.data(), chunkIndices.data(), expandedRow.data(), count);
                else for (std::int32_t i = 0; i < count; ++i) expandedRow[i] = source[sourceColumns[i]];
                expandedTexelRow = texelRow;
            }
            source = expandedRow.data();
        }
        std::uint32_t* target = pixels + static_cast<std::size_t>(row) * width + firstX;
        // Prefetching stops kPrefetchRows before the last row, so it never reaches past the drawn
        // rows.
        if (row + kPrefetchRows <= lastRow) PrefetchRowsAhead(target, width, count);
        // Opaque, untinted texels replace the pixels outright; no blending is needed.
        if (image.Opaque() && !tinted) {
            std::copy_n(source, count, target);
            continue;
        }
        std::int32_t first = 0, last = count;
        if (image.Trimmed()) {
            std::tie(first, last) = coveredRun(image.CoveredColumns(draw.sourceY + texelRow));
            // The row is skipped when CoveredSpan rejects its covered run.
            if (!CoveredSpan(first, last, count)) continue;
        }
        if (tinted) {
            const TintFactors tint(draw.tint);
            for (std::int32_t i = first; i < last; ++i) tintedRow[i] = tint(source[i]);
            BlendRow(tintedRow.data() + first, target + first, last - first);
        } else {
            BlendRow(source + first, target + first, last - first);
        }
    }
}

// Most sprites of a busy frame are drawn here: nothing is mapped per draw, and
// the loop keeps what it needs in registers.
void SoftwareCanvas::DrawOneToOne(const SoftwareImage& image, std::int32_t firstX, std::int32_t count,
                                  std::int32_t texelColumn, std::int32_t rowBase, std::int32_t rowSign,
                                  std::int32_t firstRow, std::int32_t lastRow) {
    // Opacity and trimming are read once before the loop; target advances by one canvas row per
    // iteration.
    const bool opaque = image.Opaque(), trimmed = image.Trimmed();
    std::uint32_t* target = pixels + static_cast<std::size_t>(firstRow) * width + firstX;
    for (std::int32_t row = firstRow; row <= lastRow; ++row, target += width) {
        const std::int32_t imageRow = rowBase + rowSign * row;
        const std::uint32_t* source = image.Row(imageRow) + texelColumn;
        if (row + kPrefetchRows <= lastRow) PrefetchRowsAhead(target, width, count);
        if (opaque) {
            std::copy_n(source, count, target);
            continue;
        }
        std::int32_t first = 0, last = count;
        if (trimmed) {
            const SoftwareImage::Covered texels = image.CoveredColumns(imageRow);
            // The covered texels are shifted by texelColumn and clamped to [0, count], so a run
            // outside the drawn columns becomes empty.
            first = std::clamp(texels.first - texelColumn, 0, count);
            last = std::clamp(texels.last - texelColumn, 0, count);
            if (!CoveredSpan(first, last, count)) continue;
        }
        BlendRow(source + first, target + first, last - first);
    }
}

// Each chunk of up to eight destination columns must draw from a window of eight texels:
// {5,5,6,6,7,7,8,8} gives base 5 and indices {0,0,1,1,2,2,3,3}.
bool SoftwareCanvas::PlanExpansion(std::int32_t available, std::int32_t count) {
    // Reading eight texels from a base must stay within the image's row.
    if (ExpandRow == nullptr || available < 8) return false;
    const std::size_t chunks = (static_cast<std::size_t>(count) + 7) / 8;
    chunkBases.resize(chunks);
    chunkIndices.resize(chunks * 8);
    for (std::size_t j = 0; j < chunks; ++j) {
        const std::int32_t* const columns = sourceColumns.data() + j * 8;
        const std::int32_t n = std::min<std::int32_t>(8, count - static_cast<std::int32_t>(j * 8));
        const auto [low, high] = std::minmax_element(columns, columns + n);
        if (*high - *low > 7) return false;  // shrunk: texels skip
        // Near the row's end the base moves left so that eight reads still fit: with available 10
        // and low 4, base is 2 and the indices start at 2.
        const std::int32_t base = std::min(*low, available - 8);
        chunkBases[j] = base;
        for (std::int32_t k = 0; k < 8; ++k) chunkIndices[j * 8 + k] = k < n ? columns[k] - base : 0;
    }
    return true;
}

void SoftwareCanvas::DrawImageEx(const CanvasImage& canvasImage, const ImageDraw& draw) {
    const auto& image = static_cast<const SoftwareImage&>(canvasImage);
    // A fully transparent tint or a non-finite rotation or origin draws nothing.
    if (!DrawableImage(image, draw) || draw.tint.a == 0 || !std::isfinite(draw.rotation) ||
        !std::isfinite(draw.originX) || !std::isfinite(draw.originY)) {
        return;
    }
    // The sums are 64-bit, so a source rectangle near INT32_MAX cannot wrap around and pass.
    const bool inside = draw.sourceX >= 0 && draw.sourceY >= 0 &&
                        static_cast<std::int64_t>(draw.sourceX) + draw.sourceWidth <= image.Width() &&
                        static_cast<std::int64_t>(draw.sourceY) + draw.sourceHeight <= image.Height();
    const QuarterTurn turn = Turn(draw.rotation);
    // Only a cosine of exactly 1, which Turn gives near whole turns, can be drawn axis-aligned.
    // Half turns and quarter turns go through DrawTransformed, and so does any source rectangle
    // reaching outside the image.
    if (turn.cosine == 1.0 && !draw.smooth && inside) {
        DrawAxisAligned(image, draw);
    } else {
        DrawTransformed(image, draw, turn.cosine, turn.sine);
    }
}

void SoftwareCanvas::BlendRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, ColorA color) {
    if (color.a == 255) {
        // Full alpha is a plain fill with the alpha dropped.
        Fill(left, top, right, bottom, Pack(Color{color.r, color.g, color.b}));
        return;
    }
    if (color.a == 0) return;
    const std::int64_t l = std::max<std::int64_t>(left, 0), t = std::max<std::int64_t>(top, std::max(bandTop, 0));
    const std::int64_t r = std::min<std::int64_t>(right, width), b = std::min<std::int64_t>(bottom, std::min(bandBottom, height));
    if (r <= l || b <= t) return;
    const auto count = static_cast<std::int32_t>(r - l);
    // tintedRow becomes one row of the premultiplied colour, which is blended onto each clipped
    // row.
    tintedRow.assign(static_cast<std::size_t>(count), Premultiply(color, color.a));
    for (std::int64_t y = t; y < b; ++y) BlendRow(tintedRow.data(), pixels + y * width + l, count);
}

void SoftwareCanvas::BlendMask(const std::uint8_t* mask, std::int32_t stride, std::int32_t maskWidth,
                               std::int32_t maskHeight, std::int32_t x, std::int32_t y, ColorA color) {
    if (color.a == 0) return;
    // The mask's origin stays at (x, y), so clipping changes only where reading starts in the
    // mask, through row - y and left - x.
    const std::int64_t left = std::max<std::int64_t>(x, 0), top = std::max<std::int64_t>(y, std::max(bandTop, 0));
    const std::int64_t right = std::min<std::int64_t>(std::int64_t{x} + maskWidth, width);
    const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{y} + maskHeight, std::min(bandBottom, height));
    for (std::int64_t row = top; row < bottom; ++row) {
        const std::uint8_t* coverage = mask + (row - y) * stride + (left - x);
        std::uint32_t* target = pixels + row * width;
        for (std::int64_t column = left; column < right; ++column) {
            const std::uint32_t cover = *coverage++;
            if (cover == 0) continue;
            // Coverage scales the colour's alpha, cover * a / 255, unless the alpha is full.
            // Pixels with zero coverage are left as they were.
            const std::uint32_t alpha = color.a == 255 ? cover : Div255(cover * color.a);
            target[column] = BlendOver(Premultiply(color, alpha), target[column]);
        }
    }
}

std::unique_ptr<CanvasImage> SoftwareCanvas::LoadImage(const std::filesystem::path& path) { return DecodeImageFile(path); }

void SoftwareCanvas::Present(Window& window) { window.Present(Pixels()); }

// The stride equals the width, as rows in the buffer lie end to end.
PixelView SoftwareCanvas::Pixels() const { return {pixels, width, height, width}; }



}  // namespace Quorvane
