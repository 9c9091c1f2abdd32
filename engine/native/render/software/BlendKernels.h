#pragma once
// The software canvas's pixel kernels: packing, source-over blends and tints,
// with the vector path chosen once for this processor. Includes core and render.

#include <cstdint>

#include "core/Color.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUORVANE_X86 1
#endif

namespace Quorvane {

inline std::uint32_t Pack(Color color) {
    return (std::uint32_t{color.r} << 16) | (std::uint32_t{color.g} << 8) | color.b;
}

// round(x / 255) for x in [0, 255 * 255], on the two 8-bit lanes 0x00FF00FF at once.
inline std::uint32_t Div255Lanes(std::uint32_t lanes) {
    lanes += 0x00800080u;
    return ((lanes + ((lanes >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

// Source-over of a premultiplied texel onto an opaque pixel:
// each channel is p + round(d * (255 - a) / 255).
inline std::uint32_t BlendOver(std::uint32_t source, std::uint32_t destination) {
    const std::uint32_t inverse = 255u - (source >> 24);
    const std::uint32_t redBlue = Div255Lanes((destination & 0x00FF00FFu) * inverse);
    const std::uint32_t green = Div255Lanes(((destination >> 8) & 0xFFu) * inverse);
    return (source & 0x00FFFFFFu) + redBlue + (green << 8);
}

// One colour along a run of pixels. The compiler leaves a loop of unknown
// length scalar at this optimisation level: four pixels a store clear a
// 1280x720 canvas in 0.056 ms instead of 0.218.
inline void FillRun(std::uint32_t* out, std::int64_t count, std::uint32_t value) {
    std::int64_t i = 0;
#if defined(QUORVANE_X86)
    const __m128i four = _mm_set1_epi32(static_cast<int>(value));
    for (; i + 4 <= count; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), four);
#endif
    for (; i < count; ++i) out[i] = value;
}

inline std::uint32_t Div255(std::uint32_t value) {
    value += 128;
    return (value + (value >> 8)) >> 8;
}

// A straight colour at the given alpha, premultiplied.
inline std::uint32_t Premultiply(ColorA color, std::uint32_t alpha) {
    return (alpha << 24) | (Div255(color.r * alpha) << 16) | (Div255(color.g * alpha) << 8) | Div255(color.b * alpha);
}

// A premultiplied texel times a straight tint: each channel, alpha included, is
// scaled by the tint's channel, and the colour channels by the tint's alpha too.
struct TintFactors {
    std::uint32_t r, g, b, a;
    explicit TintFactors(ColorA tint)
        : r(Div255(tint.r * std::uint32_t{tint.a})), g(Div255(tint.g * std::uint32_t{tint.a})),
          b(Div255(tint.b * std::uint32_t{tint.a})), a(tint.a) {}
    std::uint32_t operator()(std::uint32_t texel) const {
        return (Div255((texel >> 24) * a) << 24) | (Div255(((texel >> 16) & 0xFFu) * r) << 16) |
               (Div255(((texel >> 8) & 0xFFu) * g) << 8) | Div255((texel & 0xFFu) * b);
    }
};

#if defined(QUORVANE_X86)
// Eight pixels at a time. Red and blue, then green and alpha, sit in the two
// 16-bit lanes of each pixel, so no unpacking is needed; t * 257 >> 16 is
// (t + (t >> 8)) >> 8 for every t below 65536, so mulhi rounds as the scalar
// code does, in one step.
__attribute__((target("avx2"))) inline __m256i Div255Avx2(__m256i x) {
    return _mm256_mulhi_epu16(_mm256_add_epi16(x, _mm256_set1_epi16(128)), _mm256_set1_epi16(257));
}

// round(channel * factor / 255) per channel; factors holds (red, blue) and
// (green, alpha) as the two 16-bit lanes of each pixel, like the texels.
__attribute__((target("avx2"))) inline __m256i ScaleChannelsAvx2(__m256i texels, __m256i redBlue, __m256i greenAlpha) {
    const __m256i rb = Div255Avx2(_mm256_mullo_epi16(_mm256_and_si256(texels, _mm256_set1_epi32(0x00FF00FF)), redBlue));
    const __m256i ga = Div255Avx2(_mm256_mullo_epi16(_mm256_srli_epi16(texels, 8), greenAlpha));
    return _mm256_or_si256(rb, _mm256_slli_epi16(ga, 8));
}

// Premultiplied source-over, as BlendOver.
__attribute__((target("avx2"))) inline __m256i BlendOverAvx2(__m256i s, __m256i d) {
    // 255 - alpha (the top byte of ~s) into both 16-bit lanes of its pixel.
    const __m256i alphaToLanes = _mm256_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1,
                                                  3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1);
    const __m256i inverse = _mm256_shuffle_epi8(_mm256_xor_si256(s, _mm256_set1_epi32(-1)), alphaToLanes);
    return _mm256_add_epi8(ScaleChannelsAvx2(d, inverse, inverse), s);
}
#endif

// The widest vector instructions to use: what the processor has, capped by
// QUORVANE_SIMD ("scalar", "sse2" or "avx2"), which lets a benchmark compare the
// paths on one machine. (A 512-bit blend was measured no faster on sprite rows,
// which are a few vector steps long: it was left out.)
enum class Simd { Scalar, Sse2, Avx2 };
extern const Simd kSimd;
extern const bool kHasAvx2;

// Source-over of premultiplied texels along a row, on the widest path chosen.
using BlendRowFunction = void (*)(const std::uint32_t*, std::uint32_t*, std::int32_t);
extern const BlendRowFunction BlendRow;

// A texel row enlarged or mirrored, eight pixels at a time: each eight show at
// most eight texels in a run, read at once from bases[j] and put in place by
// indices[8j..8j+8). Writes whole eights, so out has room up to the next eight.
// Null where no vector path serves (the texel-by-texel loop does).
using ExpandRowFunction = void (*)(const std::uint32_t* source, const std::int32_t* bases, const std::int32_t* indices,
                                   std::uint32_t* out, std::int32_t count);
extern const ExpandRowFunction ExpandRow;

// A sprite's row is a few cache lines a whole canvas row away from the last one,
// a pattern the hardware prefetcher does not follow; asking for the row three
// ahead hides most of the wait for canvas pixels (measured: 2 to 4 is best).
constexpr std::int32_t kPrefetchRows = 3;

// The two helpers below run once per sprite row: left as calls, the 1:1 loop was
// measured 20% slower, so they are inlined by force.
// Asks for the count canvas pixels kPrefetchRows rows below those from target on.
[[gnu::always_inline]] inline void PrefetchRowsAhead(const std::uint32_t* target, std::int32_t canvasWidth, std::int32_t count) {
    const std::uint32_t* ahead = target + static_cast<std::size_t>(kPrefetchRows) * canvasWidth;
    for (std::int32_t i = 0; i < count; i += 16) __builtin_prefetch(ahead + i, 1);
    __builtin_prefetch(ahead + count - 1, 1);
}

// The covered run [first, last) of a row of count pixels: false when it is empty;
// the whole row when skipping the clear margins spares no eight-pixel step (a
// run that spares none costs more than the whole row).
[[gnu::always_inline]] inline bool CoveredSpan(std::int32_t& first, std::int32_t& last, std::int32_t count) {
    if (first >= last) return false;
    if ((last - first + 7) / 8 == (count + 7) / 8) first = 0, last = count;
    return true;
}

}  // namespace Quorvane
