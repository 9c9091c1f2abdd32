/*
 * Picks, once at start-up, the widest blend and texel-expansion routines that the processor and
 * QUORVANE_SIMD allow, and publishes them as BlendRow and ExpandRow. The scalar blend is the
 * reference. The SSE2 blend works in fours and hands its remainder to the scalar one, and the AVX2
 * blend works in eights and hands rows under eight to SSE2. The pointers are set after kSimd
 * because globals in one file are initialised in the order they are defined.
 */
#include "render/software/BlendKernels.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "render/software/SoftwareCanvas.h"

namespace Quorvane {
namespace {

// Source-over along a row. With premultiplied texels one formula serves every
// alpha: opaque texels add nothing of the destination, clear ones add nothing.
// The vector versions compute round(x / 255) on 16-bit lanes exactly as the
// scalar one does: t = x + 128, (t + (t >> 8)) >> 8.
void BlendRowScalar(const std::uint32_t* source, std::uint32_t* target, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) target[i] = BlendOver(source[i], target[i]);
}

#if defined(QUORVANE_X86)
void BlendRowSse2(const std::uint32_t* source, std::uint32_t* target, std::int32_t count) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i all255 = _mm_set1_epi32(255);
    const __m128i half = _mm_set1_epi16(128);
    const auto div255 = [half](__m128i x) {
        x = _mm_add_epi16(x, half);
        return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
    };
    std::int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(target + i));
        // Computes 255 - alpha for each pixel and copies it into both 16-bit halves, so every
        // channel of a widened pixel meets the same factor.
        const __m128i inverse32 = _mm_sub_epi32(all255, _mm_srli_epi32(s, 24));
        const __m128i inverse = _mm_or_si128(inverse32, _mm_slli_epi32(inverse32, 16));
        // Each half widens two pixels to 16-bit channels, and their products stay within 255 *
        // 255.
        const __m128i low = div255(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi32(inverse, inverse)));
        const __m128i high = div255(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi32(inverse, inverse)));
        // packus returns the scaled destination to bytes, and then the premultiplied source is
        // added channel by channel, as in BlendOver.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i), _mm_add_epi8(_mm_packus_epi16(low, high), s));
    }
    BlendRowScalar(source + i, target + i, count - i);
}

__attribute__((target("avx2"))) void BlendRowAvx2(const std::uint32_t* source, std::uint32_t* target, std::int32_t count) {
    if (count < 8) {
        BlendRowSse2(source, target, count);
        return;
    }
    const auto blendAt = [&](std::int32_t i) __attribute__((target("avx2"))) {
        return BlendOverAvx2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i)),
                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(target + i)));
    };
    const std::int32_t whole = count & ~7;
    if (whole == count) {
        for (std::int32_t i = 0; i < count; i += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + i), blendAt(i));
        return;
    }
    // A row that is not a whole number of eights ends with eight pixels that
    // overlap the ones before: blended from the pixels as they were and stored
    // last, so every pixel is blended once (trimmed rows rarely come in eights).
    const __m256i last = blendAt(count - 8);
    // For count 13, whole is 8 and last holds pixels 5 to 12 blended from the original pixels.
    // This loop writes pixels 0 to 7, and the store below rewrites pixels 5 to 7 with equal
    // values.
    for (std::int32_t i = 0; i < whole; i += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + i), blendAt(i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + count - 8), last);
}
#endif

Simd ChooseSimd() {
#if defined(QUORVANE_X86)
    // __builtin_cpu_supports reads processor data that this call fills in, and this code runs
    // during static initialisation.
    __builtin_cpu_init();
    Simd best = Simd::Sse2;
    if (__builtin_cpu_supports("avx2")) best = Simd::Avx2;
    const char* cap = std::getenv("QUORVANE_SIMD");
    const std::string_view wanted = cap != nullptr ? cap : "";
    // An unset or unknown value caps nothing. std::min relies on the order Scalar < Sse2 < Avx2,
    // so "sse2" on an AVX2 machine gives Sse2.
    const Simd limit = wanted == "scalar" ? Simd::Scalar : wanted == "sse2" ? Simd::Sse2 : Simd::Avx2;
    return std::min(best, limit);
#else
    return Simd::Scalar;
#endif
}

}  // namespace

const Simd kSimd = ChooseSimd();
#if defined(QUORVANE_X86)
const bool kHasAvx2 = kSimd >= Simd::Avx2;
#else
const bool kHasAvx2 = false;
#endif

namespace {

BlendRowFunction ChooseBlendRow() {
    switch (kSimd) {
#if defined(QUORVANE_X86)
        case Simd::Avx2: return BlendRowAvx2;
        case Simd::Sse2: return BlendRowSse2;
#endif
        default: return BlendRowScalar;
    }
}


#if defined(QUORVANE_X86)
__attribute__((target("avx2"))) void ExpandRowAvx2(const std::uint32_t* source, const std::int32_t* bases,
                                                   const std::int32_t* indices, std::uint32_t* out, std::int32_t count) {
    // Group j fills output pixels 8j to 8j+7 from the eight texels at source + bases[j]. Only
    // whole groups are stored, so count 13 writes 16 pixels and reads indices 0 to 15.
    for (std::int32_t i = 0, j = 0; i < count; i += 8, ++j) {
        const __m256i texels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + bases[j]));
        const __m256i where = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(indices + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permutevar8x32_epi32(texels, where));
    }
}
#endif

ExpandRowFunction ChooseExpandRow() {
#if defined(QUORVANE_X86)
    if (kSimd >= Simd::Avx2) return ExpandRowAvx2;
#endif
    return nullptr;  // the texel-by-texel loop serves
}

}  // namespace

const BlendRowFunction BlendRow = ChooseBlendRow();
const ExpandRowFunction ExpandRow = ChooseExpandRow();

std::vector<BlendRowPath> BlendRowPaths() {
    // Scalar is always listed, and the vector paths only up to kSimd, so QUORVANE_SIMD narrows
    // this list just as it narrows BlendRow.
    std::vector<BlendRowPath> paths{{"scalar", BlendRowScalar}};
#if defined(QUORVANE_X86)
    if (kSimd >= Simd::Sse2) paths.push_back({"sse2", BlendRowSse2});
    if (kSimd >= Simd::Avx2) paths.push_back({"avx2", BlendRowAvx2});
#endif
    return paths;
}

}  // namespace Quorvane
