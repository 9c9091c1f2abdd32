/*
 * Checks that BandedCanvas gives exactly the pixels of the single-threaded SoftwareCanvas, for any
 * thread count and canvas shape. BandedCanvas records draw calls and draws them when its pixels
 * are read or when StartDrawing is called. The helpers build premultiplied test images. Both sends
 * each call to the two canvases, and ExpectSamePixels compares the results. Smaller tests cover
 * when recorded calls are drawn, how resizes behave, and how the global thread count is clamped
 * and chooses which canvas CreateSoftwareCanvas returns.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>

#include "render/software/BandedCanvas.h"

using namespace Quorvane;

namespace {

// A 32x32 image with a soft rim (alpha falling off to 0) and a colour per texel.
SoftwareImage SoftImage(std::uint32_t seed) {
    // Row-major texels: texel (x, y) sits at y * 32 + x.
    std::vector<std::uint32_t> texels(32 * 32);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // Distance from the texel's centre to the image centre (16, 16). For texel (15, 15),
            // whose centre is at 15.5, d is about 0.707.
            const double d = std::hypot(x + 0.5 - 16, y + 0.5 - 16);
            // Alpha is 255 out to d = 11 and falls linearly to 0 at d = 15. For example, d = 13
            // gives 255 * 2 / 4 = 127.5, which the cast truncates to 127.
            const auto a = static_cast<std::uint32_t>(std::clamp(255.0 * (15.0 - d) / 4.0, 0.0, 255.0));
            // Red follows the column and the seed, green follows the row, and blue follows the
            // seed alone, each masked to a byte. Seed 2 gives blue 80 everywhere.
            const std::uint32_t r = (x * 8 + seed) & 0xFF, g = (y * 8) & 0xFF, b = (seed * 40) & 0xFF;
            // Premultiplied, as decoded images are.
            texels[y * 32 + x] = (a << 24) | ((r * a / 255) << 16) | ((g * a / 255) << 8) | (b * a / 255);
        }
    }
    return SoftwareImage(32, 32, std::move(texels));
}

// A 7x5 opaque image. Its odd sides and full alpha exercise paths that the round, translucent
// 32x32 images do not.
SoftwareImage OpaqueImage() {
    std::vector<std::uint32_t> texels(7 * 5);
    // The alpha byte is forced to 0xFF, and the low bytes vary with the texel index.
    for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 0x030507u);
    return SoftwareImage(7, 5, std::move(texels));
}

// Sends the same calls to every canvas.
template <typename Draw>
void Both(Canvas& a, Canvas& b, Draw&& draw) {
    draw(a);
    draw(b);
}

// Only the low 24 bits are compared, so a difference in a pixel's top byte alone is not a failure.
void ExpectSamePixels(const Canvas& single, const Canvas& banded, const char* what) {
    const PixelView a = single.Pixels(), b = banded.Pixels();
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    std::int64_t differing = 0, first = -1;
    for (std::int32_t y = 0; y < a.height; ++y) {
        for (std::int32_t x = 0; x < a.width; ++x) {
            // Rows are addressed through the stride, which may be wider than the visible width.
            const std::size_t at = static_cast<std::size_t>(y) * a.stride + x;
            if ((a.pixels[at] & 0xFFFFFFu) != (b.pixels[at] & 0xFFFFFFu)) {
                // The first difference is reported as a row-major index in visible pixels. Pixel
                // (3, 2) on a 10-wide canvas is reported as 23.
                if (first < 0) first = y * a.width + x;
                ++differing;
            }
        }
    }
    EXPECT_EQ(differing, 0) << what << ": first difference at pixel " << first;
}

}  // namespace

// A random scene of 10,000 sprites (every scale, flip, turn, tint, sampling and
// source rectangle), rectangles, outlines and glyph masks, partly off the canvas:
// the banded canvas gives the single-threaded canvas's pixels, whatever the
// number of bands and however the rows divide, drawn when read or in the background.
TEST(BandedCanvas, RandomSceneIsPixelIdentical) {
    // Three soft images with different seeds, plus the opaque odd-sized one. Each sprite picks one
    // of the four at random.
    const SoftwareImage images[] = {SoftImage(1), SoftImage(2), SoftImage(3), OpaqueImage()};
    std::vector<std::uint8_t> glyph(13 * 17);
    // A 13x17 coverage mask whose bytes step by 37, so neighbouring glyph pixels get unrelated
    // coverage.
    for (std::size_t i = 0; i < glyph.size(); ++i) glyph[i] = static_cast<std::uint8_t>((i * 37) & 0xFF);

    struct Size {
        int width, height, threads;
    };
    // Four shapes: a large frame, odd sides with three threads, 5 rows shared by four threads, and
    // a single row shared by two.
    for (const Size size : {Size{1280, 720, 2}, Size{333, 517, 3}, Size{97, 5, 4}, Size{640, 1, 2}}) {
        SoftwareCanvas single;
        BandedCanvas banded(size.threads);
        // The seed is fixed and reset for each size, so every shape draws a repeatable scene.
        std::mt19937 random(42);
        const auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
        const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
        // The second frame reuses the same canvases after their pixels were read. That checks that
        // resizing and refilling start a clean frame.
        for (int frame = 0; frame < 2; ++frame) {
            Both(single, banded, [&](Canvas& c) {
                c.Resize(size.width, size.height);
                c.FillRect(0, 0, size.width, size.height, Color{30, 40, 50});
            });
            const double w = size.width, h = size.height;
            for (int i = 0; i < 10000; ++i) {
                // Drawing started in the background halfway: later calls wait for it.
                if (frame == 1 && i == 5000) banded.StartDrawing();
                const SoftwareImage& image = images[pick(4)];
                // Positions run from 40 before the canvas to 8 past its far edge, so many sprites
                // are partly or wholly clipped.
                const float x = static_cast<float>(uniform(-40, w + 8)), y = static_cast<float>(uniform(-40, h + 8));
                switch (pick(8)) {
                    case 0:
                    case 1: {  // the BunnyMark case: 1:1
                        const bool fx = pick(2) == 1, fy = pick(4) == 1;
                        Both(single, banded, [&](Canvas& c) { c.DrawImage(image, x, y, 32, 32, fx, fy); });
                        break;
                    }
                    case 2: {  // scaled, 1.5x among others
                        // Half of the scaled draws use exactly 1.5; the rest use any scale from
                        // 0.2 to 4.
                        const float scale = pick(2) ? 1.5f : static_cast<float>(uniform(0.2, 4.0));
                        Both(single, banded, [&](Canvas& c) { c.DrawImage(image, x, y, 32 * scale, 32 * scale, false, true); });
                        break;
                    }
                    case 3:
                    case 4: {
                        ImageDraw draw;
                        draw.x = x, draw.y = y;
                        draw.width = static_cast<float>(uniform(4, 90)), draw.height = static_cast<float>(uniform(4, 90));
                        // Source offsets from -2 to 3 and sizes from 1 to 34 let the source
                        // rectangle start before the 32-texel image or run past it.
                        draw.sourceX = pick(6) - 2, draw.sourceY = pick(6) - 2;
                        draw.sourceWidth = 1 + pick(34), draw.sourceHeight = 1 + pick(34);
                        // A third of the turned sprites turn by a multiple of a quarter turn (0 to
                        // 3 times pi/2). The rest turn by any angle within plus or minus 7
                        // radians.
                        draw.rotation = pick(3) == 0 ? static_cast<float>(pick(4) * 1.5707963267948966) : static_cast<float>(uniform(-7, 7));
                        draw.originX = x + static_cast<float>(uniform(-20, 40)), draw.originY = y + static_cast<float>(uniform(-20, 40));
                        draw.flipX = pick(2) == 1, draw.flipY = pick(2) == 1, draw.smooth = pick(3) == 0;
                        draw.tint = ColorA{static_cast<std::uint8_t>(pick(256)), static_cast<std::uint8_t>(pick(256)),
                                           static_cast<std::uint8_t>(pick(256)), static_cast<std::uint8_t>(pick(256))};
                        Both(single, banded, [&](Canvas& c) { c.DrawImageEx(image, draw); });
                        break;
                    }
                    case 5: {
                        const auto l = static_cast<std::int32_t>(x), t = static_cast<std::int32_t>(y);
                        // pick can return 0, so some blended rectangles are empty.
                        const std::int32_t r = l + pick(80), b = t + pick(80);
                        const ColorA colour{static_cast<std::uint8_t>(pick(256)), 10, 200, static_cast<std::uint8_t>(pick(256))};
                        Both(single, banded, [&](Canvas& c) { c.BlendRect(l, t, r, b, colour); });
                        break;
                    }
                    case 6: {
                        const auto l = static_cast<std::int32_t>(x), t = static_cast<std::int32_t>(y);
                        // Subtracting 10 can put r left of l or b above t, so some corners arrive
                        // swapped.
                        const std::int32_t r = l + pick(60) - 10, b = t + pick(60) - 10;
                        Both(single, banded, [&](Canvas& c) {
                            if (pick(2) == 0) c.OutlineRect(l, t, r, b, Color{255, 255, 0});
                            else c.FillRect(l, t, r, b, Color{0, 128, 255});
                        });
                        break;
                    }
                    default: {
                        const auto gx = static_cast<std::int32_t>(x), gy = static_cast<std::int32_t>(y);
                        const ColorA colour{255, 255, 255, static_cast<std::uint8_t>(pick(256))};
                        Both(single, banded, [&](Canvas& c) { c.BlendMask(glyph.data(), 13, 13, 17, gx, gy, colour); });
                        break;
                    }
                }
            }
            // Geometry at the limits takes the same paths in every band.
            Both(single, banded, [&](Canvas& c) {
                // Edges at the int32 limits must be clipped to the canvas, and do so identically
                // in every band.
                c.FillRect(INT32_MIN, INT32_MIN, INT32_MAX, 3, Color{1, 2, 3});
                c.OutlineRect(INT32_MIN, -5, INT32_MAX, INT32_MAX, Color{9, 9, 9});
                c.BlendRect(-10, size.height - 2, INT32_MAX, INT32_MAX, ColorA{200, 0, 0, 100});
                // A sprite 3e9 wide starting at -1e9 covers the whole canvas, with coordinates far
                // outside the int range.
                c.DrawImage(images[0], -1e9f, -1e9f, 3e9f, 3e9f, true, false);
                // Near-zero width and a height taller than most canvases.
                c.DrawImage(images[1], 5.5f, 3.25f, 1e-3f, 700.0f, false, false);
                ImageDraw tiny;
                // A sprite 1e-7 wide, turned, tests the degenerate size on the rotated path.
                tiny.sourceWidth = 32, tiny.sourceHeight = 32, tiny.x = 2, tiny.y = 2, tiny.width = 1e-7f, tiny.height = 500;
                tiny.rotation = 0.3f;
                c.DrawImageEx(images[2], tiny);
                // Turned about a far origin, a sprite lands rows away from where it was
                // placed; and one larger than the canvas covers every band.
                ImageDraw swung;
                swung.sourceWidth = 32, swung.sourceHeight = 32, swung.x = 20, swung.y = 2, swung.width = 24, swung.height = 24;
                swung.originX = -3000.0f, swung.originY = 1.0f, swung.rotation = 0.08f;
                c.DrawImageEx(images[1], swung);
                ImageDraw huge = swung;
                huge.x = -1e9f, huge.y = -1e9f, huge.width = 3e9f, huge.height = 3e9f, huge.originX = 5e8f, huge.originY = -4e8f;
                huge.rotation = 0.7f, huge.tint = ColorA{255, 255, 255, 40};
                c.DrawImageEx(images[3], huge);
            });
            // Pixels read while the frame is drawn in the background wait for it.
            if (frame == 0) banded.StartDrawing();
            ExpectSamePixels(single, banded, ("size " + std::to_string(size.width) + "x" + std::to_string(size.height)).c_str());
        }
    }
}

TEST(BandedCanvas, RecordsUntilPixelsAreReadAndFollowsResizes) {
    BandedCanvas banded(3);
    banded.Resize(4, 4);
    banded.FillRect(0, 0, 4, 4, Color{10, 20, 30});
    // Pixel 15 is the last pixel of the 4x4 canvas, and 0x0A141E is (10, 20, 30).
    EXPECT_EQ(banded.Pixels().pixels[15] & 0xFFFFFFu, 0x0A141Eu);  // reading draws what was recorded
    banded.FillRect(0, 0, 4, 4, Color{255, 0, 0});
    banded.Resize(8, 2);  // a new size keeps nothing of the old frame
    // The size reported after Resize is the new one, even while the earlier calls are only
    // recorded.
    EXPECT_EQ(banded.Width(), 8);
    EXPECT_EQ(banded.Height(), 2);
    banded.FillRect(0, 1, 8, 2, Color{0, 255, 0});
    // Pixel 8 on an 8-wide canvas is the first pixel of row 1, which the green fill covered.
    EXPECT_EQ(banded.Pixels().pixels[8] & 0xFFFFFFu, 0x00FF00u);
    // After resizing to zero, later draws are accepted and the canvas stays zero-wide.
    banded.Resize(0, 0);
    banded.FillRect(0, 0, 5, 5, Color{1, 1, 1});
    EXPECT_EQ(banded.Pixels().width, 0);
}

TEST(BandedCanvas, ThreadCountChoice) {
    // The thread count is a global setting, so it is restored at the end for the other tests.
    const int before = RenderThreads();
    SetRenderThreads(0);
    EXPECT_EQ(RenderThreads(), 1);  // clamped
    SetRenderThreads(99);
    // Requests above 16 are clamped to 16.
    EXPECT_EQ(RenderThreads(), 16);
    SetRenderThreads(1);
    // One thread gives a plain SoftwareCanvas, and two or more give a BandedCanvas.
    EXPECT_NE(dynamic_cast<SoftwareCanvas*>(CreateSoftwareCanvas().get()), nullptr);
    SetRenderThreads(2);
    EXPECT_NE(dynamic_cast<BandedCanvas*>(CreateSoftwareCanvas().get()), nullptr);
    SetRenderThreads(before);
}
