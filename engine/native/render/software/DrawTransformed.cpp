// Any rotation, sampling or source rectangle on the software canvas: the
// covered span of each row, filled by a row sampler.
#include <algorithm>
#include <cstdint>

#include "render/software/BlendKernels.h"
#include "render/software/RowSamplers.h"
#include "render/software/SamplingGeometry.h"
#include "render/software/SoftwareCanvas.h"

namespace Quorvane {

void SoftwareCanvas::DrawTransformed(const SoftwareImage& image, const ImageDraw& draw, double cosine, double sine) {
    const TurnedSampler sampler(image, draw, cosine, sine);
    if (sampler.Empty()) return;
    const TurnedSpan span(draw, cosine, sine, std::max(bandTop, 0), std::min(bandBottom, height), width);
    if (span.Empty()) return;
    const double lastRow = span.lastRow;
    for (auto row = static_cast<std::int32_t>(span.firstRow); row <= static_cast<std::int32_t>(lastRow); ++row) {
        std::uint32_t* target = pixels + static_cast<std::size_t>(row) * width;
        double u0, v0, first, last;
        span.Row(row, u0, v0, first, last);
        if (first > last) continue;
        const auto begin = static_cast<std::int32_t>(first), end = static_cast<std::int32_t>(last);
        if (sampler.FixedPoint()) {
            sampler.NearestFixedRow(target, u0, v0, begin, end, [&](std::int32_t from, std::int32_t to) {
                if (row + kPrefetchRows <= lastRow) PrefetchRowsAhead(target + from, width, to - from + 1);
            });
        } else {
            sampler.ExactRow(target, u0, v0, begin, end);
        }
    }
}

}  // namespace Quorvane
