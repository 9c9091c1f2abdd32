/*
 * Fills one row's span of a turned or scaled sprite. DrawTurnedRow runs the AVX2 routine when the
 * processor has it, then the per-pixel routine for whatever is left. Positions u and v are 16.16
 * fixed point and advance by stepU and stepV per pixel. Each position becomes a texel clamped to
 * the source rectangle, mirrored if flipped and optionally tinted, and is then blended source-over
 * onto target.
 */
#include "render/software/RowSamplers.h"

#include <algorithm>
#include <cstddef>

namespace Quorvane {
namespace {

#if defined(QUORVANE_X86)
// Eight pixels at a time: texel indices computed in lanes, fetched with a gather,
// tinted and blended exactly as the scalar path does.
__attribute__((target("avx2"))) std::int32_t TurnedRowAvx2(const TurnedRow& row, const TintFactors* tint,
                                                           std::uint32_t* target, std::int32_t count) {
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lastU = _mm256_set1_epi32(row.sourceWidth - 1), lastV = _mm256_set1_epi32(row.sourceHeight - 1);
    const __m256i stepU8 = _mm256_set1_epi32(row.stepU * 8), stepV8 = _mm256_set1_epi32(row.stepV * 8);
    // Lane k starts at pixel k's position, u + k * stepU, and each pass moves all eight lanes on
    // by eight steps.
    __m256i u = _mm256_add_epi32(_mm256_set1_epi32(row.u), _mm256_mullo_epi32(lanes, _mm256_set1_epi32(row.stepU)));
    __m256i v = _mm256_add_epi32(_mm256_set1_epi32(row.v), _mm256_mullo_epi32(lanes, _mm256_set1_epi32(row.stepV)));
    const __m256i originX = _mm256_set1_epi32(row.sourceX), originY = _mm256_set1_epi32(row.sourceY);
    const __m256i width = _mm256_set1_epi32(row.imageWidth);
    // The tint factors are packed like the texel's 16-bit lanes: blue low and red high, then green
    // low and alpha high, which is the layout ScaleChannelsAvx2 expects.
    const __m256i tintRedBlue = tint ? _mm256_set1_epi32(static_cast<int>((tint->r << 16) | tint->b)) : zero;
    const __m256i tintGreenAlpha = tint ? _mm256_set1_epi32(static_cast<int>((tint->a << 16) | tint->g)) : zero;
    // The last group is masked, so a short row never falls back to scalar pixels.
    for (std::int32_t i = 0; i < count; i += 8) {
        // Lane k is live when k < count - i. For count 13, the second pass has lanes 0 to 4 live,
        // so the gather, load and store leave pixels 13 to 15 untouched.
        const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(count - i), lanes);
        __m256i ku = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(_mm256_sub_epi32(u, one), 16), zero), lastU);
        __m256i kv = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(_mm256_sub_epi32(v, one), 16), zero), lastV);
        if (row.flipX) ku = _mm256_sub_epi32(lastU, ku);
        if (row.flipY) kv = _mm256_sub_epi32(lastV, kv);
        const __m256i index = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_add_epi32(kv, originY), width),
                                               _mm256_add_epi32(ku, originX));
        __m256i s = _mm256_mask_i32gather_epi32(zero, reinterpret_cast<const int*>(row.texels), index, mask, 4);
        if (tint) s = ScaleChannelsAvx2(s, tintRedBlue, tintGreenAlpha);
        int* out = reinterpret_cast<int*>(target + i);
        _mm256_maskstore_epi32(out, mask, BlendOverAvx2(s, _mm256_maskload_epi32(out, mask)));
        u = _mm256_add_epi32(u, stepU8);
        v = _mm256_add_epi32(v, stepV8);
    }
    // The masked groups cover the whole row, so the scalar call that follows starts at count and
    // does nothing.
    return count;
}
#endif

// The same row one pixel at a time, from pixel first on; also the tail of the vector path.
void TurnedRowScalar(const TurnedRow& row, const TintFactors* tint, std::uint32_t* target, std::int32_t first,
                     std::int32_t count) {
    std::int32_t u = row.u + row.stepU * first, v = row.v + row.stepV * first;
    for (std::int32_t i = first; i < count; ++i, u += row.stepU, v += row.stepV) {
        // Positions lie in (0, texels], so subtracting 1 before the shift puts an exact edge in
        // the texel before it: u = 65536 (1.0) gives texel 0, and u = 65537 gives texel 1. The
        // clamp keeps the ends of the span inside the source rectangle.
        std::int32_t ku = std::clamp((u - 1) >> 16, 0, row.sourceWidth - 1);
        std::int32_t kv = std::clamp((v - 1) >> 16, 0, row.sourceHeight - 1);
        if (row.flipX) ku = row.sourceWidth - 1 - ku;
        if (row.flipY) kv = row.sourceHeight - 1 - kv;
        std::uint32_t source = row.texels[static_cast<std::size_t>(row.sourceY + kv) * row.imageWidth + row.sourceX + ku];
        if (tint) source = (*tint)(source);
        target[i] = BlendOver(source, target[i]);
    }
}

}  // namespace

void DrawTurnedRow(const TurnedRow& row, const TintFactors* tint, std::uint32_t* target, std::int32_t count) {
    std::int32_t done = 0;
#if defined(QUORVANE_X86)
    if (kHasAvx2) done = TurnedRowAvx2(row, tint, target, count);
#endif
    TurnedRowScalar(row, tint, target, done, count);
}

}  // namespace Quorvane
