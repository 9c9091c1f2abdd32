/*
 * Tests SoftwareCanvas against pixel grids measured from GDI and GDI+, and against reference
 * arithmetic. Grid and TexelGrid turn a canvas into text rows, so each expected result is a
 * literal string listing only the touched rows. The tests cover fills, two-pixel outlines, where
 * images sample and how they flip, and exact source-over blending of decoded images. They also
 * check that broken or oversized image files are refused quickly, that canvas sizes stay bounded,
 * and that huge coordinates are clipped safely. The last tests compare the fast paths (skipped
 * clear margins, the 1:1 loop and each vector row blend) with straightforward models, pixel by
 * pixel.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>

#include <sstream>


#include "render/software/SoftwareCanvas.h"
#include "support/ImageFile.h"
#include "support/TempDir.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

using namespace Quorvane;
using QuorvaneTest::TempDir;

namespace {

// PixelAt returns the colour without the top byte, so white is 0xFFFFFF.
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr Color kRed{255, 0, 0};

// Rows "y ....##" as in the measured GDI grids: '#' for pixels that are not white.
std::string Grid(const SoftwareCanvas& canvas, std::uint32_t background = kWhite) {
    std::ostringstream text;
    for (int y = 0; y < canvas.Height(); ++y) {
        std::string row;
        // A pixel counts as '#' whenever it differs from the background, whatever its colour.
        for (int x = 0; x < canvas.Width(); ++x) row += canvas.PixelAt(x, y) == background ? '.' : '#';
        // Rows with nothing drawn are left out, and trailing dots are trimmed. A 2x2 fill at (10,
        // 10) therefore reads "10 ..........##" on two lines.
        if (row.find('#') == std::string::npos) continue;
        row.erase(row.find_last_not_of('.') + 1);
        text << y << ' ' << row << '\n';
    }
    return text.str();
}

SoftwareCanvas WhiteCanvas(int width = 40, int height = 40) {
    SoftwareCanvas canvas;
    canvas.Resize(width, height);
    canvas.FillRect(0, 0, width, height, Color{255, 255, 255});
    return canvas;
}

// A 4x4 texture whose texel i = y*4 + x has a colour that encodes i.
SoftwareImage IndexTexture() {
    std::vector<std::uint32_t> pixels;
    // Texel i holds i + 1, so on a black canvas 0 means untouched and 1 to 16 name texels 0 to F.
    for (int i = 0; i < 16; ++i) pixels.push_back(0xFF000000u | static_cast<std::uint32_t>(i + 1));
    return SoftwareImage(4, 4, std::move(pixels));
}

// Rows of texel indices in hex, as in the measured GDI+ grids, on a black canvas.
std::string TexelGrid(float x, float y, float w, float h, bool flipX = false, bool flipY = false) {
    SoftwareCanvas canvas;
    canvas.Resize(16, 16);
    canvas.FillRect(0, 0, 16, 16, Color{0, 0, 0});
    canvas.DrawImage(IndexTexture(), x, y, w, h, flipX, flipY);
    std::ostringstream text;
    for (int row = 0; row < 16; ++row) {
        std::string line;
        for (int column = 0; column < 16; ++column) {
            const std::uint32_t value = canvas.PixelAt(column, row);
            // value - 1 picks the texel's hex digit, so texel 0 prints as '0'.
            line += value == 0 ? '.' : "0123456789ABCDEF"[value - 1];
        }
        if (line.find_first_not_of('.') == std::string::npos) continue;
        line.erase(line.find_last_not_of('.') + 1);
        text << row << ' ' << line << '\n';
    }
    return text.str();
}

}  // namespace

TEST(SoftwareCanvas, FillRectMatchesGdi) {
    struct Case { int l, t, r, b; const char* grid; };
    // Right and bottom are exclusive, and rectangles are clipped to the canvas. A fill starting at
    // 1 << 27 lies wholly past the 40-pixel canvas and draws nothing.
    const Case cases[] = {
        {10, 10, 12, 12, "10 ..........##\n11 ..........##\n"},
        {-5, -5, 3, 3, "0 ###\n1 ###\n2 ###\n"},
        {INT32_MIN, 10, 3, 12, "10 ###\n11 ###\n"},
        {35, 38, INT32_MAX, INT32_MAX, "38 ...................................#####\n39 ...................................#####\n"},
        {20, 10, 10, 20, ""},   // swapped: nothing (the renderer never asks for it)
        {10, 10, 10, 20, ""},
        {1 << 27, 0, INT32_MAX, 5, ""},
    };
    for (const Case& c : cases) {
        SoftwareCanvas canvas = WhiteCanvas();
        canvas.FillRect(c.l, c.t, c.r, c.b, kRed);
        EXPECT_EQ(Grid(canvas), c.grid) << c.l << "," << c.t << "," << c.r << "," << c.b;
    }
    SoftwareCanvas canvas = WhiteCanvas();
    // A fill over the whole int32 range covers every pixel, including both corners.
    canvas.FillRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, kRed);
    EXPECT_EQ(canvas.PixelAt(0, 0), 0xFF0000u);
    EXPECT_EQ(canvas.PixelAt(39, 39), 0xFF0000u);
}

TEST(SoftwareCanvas, TwoPixelOutlineMatchesGdi) {
    // For corners (10, 10) and (20, 20), the pen draws rows and columns 9 to 19: two pixels thick,
    // starting one pixel before the left and top edges.
    const std::string box =
        "9 .........###########\n10 .........###########\n"
        "11 .........##.......##\n12 .........##.......##\n13 .........##.......##\n14 .........##.......##\n"
        "15 .........##.......##\n16 .........##.......##\n17 .........##.......##\n"
        "18 .........###########\n19 .........###########\n";
    struct Case { int l, t, r, b; std::string grid; };
    // Outlines normalise their corners; a zero width draws nothing, and a box whose strokes all
    // lie off the canvas draws nothing.
    const Case cases[] = {
        {10, 10, 20, 20, box},
        {20, 10, 10, 20, box},   // corners in any order
        {20, 20, 10, 10, box},
        {10, 10, 11, 11, "9 .........##\n10 .........##\n"},
        {10, 10, 12, 12, "9 .........###\n10 .........###\n11 .........###\n"},
        {10, 10, 13, 13, "9 .........####\n10 .........####\n11 .........####\n12 .........####\n"},
        {10, 10, 10, 20, ""},    // zero width
        {-5, -5, 3, 3, "0 .##\n1 ###\n2 ###\n"},
        {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, ""},
        {INT32_MIN, INT32_MIN, 5, 5, "0 ...##\n1 ...##\n2 ...##\n3 #####\n4 #####\n"},
        {INT32_MIN, 10, 3, 12, "9 ###\n10 ###\n11 ###\n"},
        {-100000, -100000, 100000, 100000, ""},
        {-(1 << 27), -(1 << 27), 7, 7, "0 .....##\n1 .....##\n2 .....##\n3 .....##\n4 .....##\n5 #######\n6 #######\n"},
    };
    for (const Case& c : cases) {
        SoftwareCanvas canvas = WhiteCanvas();
        canvas.OutlineRect(c.l, c.t, c.r, c.b, kRed);
        EXPECT_EQ(Grid(canvas), c.grid) << c.l << "," << c.t << "," << c.r << "," << c.b;
    }
    SoftwareCanvas canvas = WhiteCanvas();
    // Only the top and left strokes reach the canvas. Rows 34 and 35 across columns 34 to 39 give
    // 12 pixels, and columns 34 and 35 down rows 36 to 39 give 8, for 20 in all.
    canvas.OutlineRect(35, 35, INT32_MAX, INT32_MAX, kRed);
    int drawn = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) drawn += canvas.PixelAt(x, y) != kWhite;
    EXPECT_EQ(drawn, 20);
}

TEST(SoftwareCanvas, ImagesSampleLikeGdiPlusWithHalfPixelOffset) {
    struct Case { float x, y, w, h; const char* grid; };
    // A pixel is covered when its centre lies in the rectangle, so the first column is floor(x -
    // 0.5) + 1. At x = 2.5 that is 3, and at x = 2.25 it is 2. For the 2x2 case, pixel 2 maps to
    // (2.5 - 2) * 4 / 2 = 1.0, a cell edge, and shows texel 0; pixel 3 maps to 3.0 and shows texel
    // 2.
    const Case cases[] = {
        {2, 2, 4, 4, "2 ..0123\n3 ..4567\n4 ..89AB\n5 ..CDEF\n"},
        {2, 2, 8, 8, "2 ..00112233\n3 ..00112233\n4 ..44556677\n5 ..44556677\n"
                     "6 ..8899AABB\n7 ..8899AABB\n8 ..CCDDEEFF\n9 ..CCDDEEFF\n"},
        {2.5f, 2.5f, 6, 6, "3 ...011233\n4 ...455677\n5 ...455677\n6 ...899ABB\n7 ...CDDEFF\n8 ...CDDEFF\n"},
        {2, 2, 6, 6, "2 ..001223\n3 ..001223\n4 ..445667\n5 ..889AAB\n6 ..889AAB\n7 ..CCDEEF\n"},
        {2, 2, 2, 2, "2 ..02\n3 ..8A\n"},
        {2.25f, 2.75f, 4, 4, "3 ..0123\n4 ..4567\n5 ..89AB\n6 ..CDEF\n"},
        {2.5f, 2.5f, 4, 4, "3 ...0123\n4 ...4567\n5 ...89AB\n6 ...CDEF\n"},
        {14, 14, 4, 4, "14 ..............01\n15 ..............45\n"},   // clipped at the edge
        {-1, -1, 4, 4, "0 567\n1 9AB\n2 DEF\n"},
        {2, 2, 0, 4, ""},
        {2, 2, -4, 4, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TexelGrid(c.x, c.y, c.w, c.h), c.grid) << c.x << "," << c.y << "," << c.w << "," << c.h;
    }
}

TEST(SoftwareCanvas, FlipsMirrorInPlace) {
    // Mirroring reverses the texels within the same pixels, horizontally, vertically or both.
    EXPECT_EQ(TexelGrid(2, 2, 4, 4, true, false), "2 ..3210\n3 ..7654\n4 ..BA98\n5 ..FEDC\n");
    EXPECT_EQ(TexelGrid(2, 2, 4, 4, false, true), "2 ..CDEF\n3 ..89AB\n4 ..4567\n5 ..0123\n");
    EXPECT_EQ(TexelGrid(2, 2, 4, 4, true, true), "2 ..FEDC\n3 ..BA98\n4 ..7654\n5 ..3210\n");
    EXPECT_EQ(TexelGrid(2, 2, 8, 8, true, false),
              "2 ..33221100\n3 ..33221100\n4 ..77665544\n5 ..77665544\n"
              "6 ..BBAA9988\n7 ..BBAA9988\n8 ..FFEEDDCC\n9 ..FFEEDDCC\n");
    // A fractional rectangle keeps its pixels when mirrored: the sprite never jumps as it turns.
    EXPECT_EQ(TexelGrid(2.5f, 2.5f, 6, 6, true, false), "3 ...332110\n4 ...776554\n5 ...776554\n6 ...BBA998\n7 ...FFEDDC\n8 ...FFEDDC\n");
}

TEST(SoftwareCanvas, DecodesAndBlendsSourceOver) {
    TempDir dir;
    // One 1x1 RGBA image per case, through the real decoder.
    struct Case { std::uint8_t r, g, b, a; std::uint32_t background; std::uint32_t expected; };
    // Each case is a colour and alpha over an opaque background, with the expected premultiplied
    // source-over result. Red at alpha 0x80 over blue keeps 0x80 of red and 255 * 127 / 255 = 127
    // of blue, giving 0x80007F.
    const Case cases[] = {
        {255, 0, 0, 0x00, 0x0000FF, 0x0000FF},
        {255, 0, 0, 0x01, 0x0000FF, 0x0100FE},
        {255, 0, 0, 0x40, 0x0000FF, 0x4000BF},
        {255, 0, 0, 0x7F, 0x0000FF, 0x7F0080},
        {255, 0, 0, 0x80, 0x0000FF, 0x80007F},
        {255, 0, 0, 0xC0, 0x0000FF, 0xC0003F},
        {255, 0, 0, 0xFE, 0x0000FF, 0xFE0001},
        {255, 0, 0, 0xFF, 0x0000FF, 0xFF0000},
        {200, 100, 50, 0x01, 0x102030, 0x112030},
        {200, 100, 50, 0x40, 0x102030, 0x3E3131},
        {200, 100, 50, 0x7F, 0x102030, 0x6C4231},
        {200, 100, 50, 0x81, 0x102030, 0x6D4331},
        {200, 100, 50, 0xC0, 0x102030, 0x9B5332},
        {200, 100, 50, 0xFE, 0x102030, 0xC76432},
        {255, 255, 255, 0x80, 0x000000, 0x808080},
        {0, 0, 0, 0x80, 0xFFFFFF, 0x7F7F7F},
        {255, 0, 0, 0x80, 0xFFFFFF, 0xFF7F7F},
    };
    for (const Case& c : cases) {
        const auto file = dir.Path() / "texel.png";
        // Writes a 2x1 PNG with both texels equal, so either drawing path samples the same colour.
        ASSERT_TRUE(QuorvaneTest::WriteRgbaPng(file, 2, 1, {c.r, c.g, c.b, c.a, c.r, c.g, c.b, c.a}));
        const auto image = DecodeImageFile(file);
        ASSERT_NE(image, nullptr);
        SoftwareCanvas canvas;
        canvas.Resize(4, 1);
        // Splits the packed background into the three bytes of Color.
        canvas.FillRect(0, 0, 4, 1, Color{static_cast<std::uint8_t>(c.background >> 16),
                                          static_cast<std::uint8_t>(c.background >> 8),
                                          static_cast<std::uint8_t>(c.background)});
        // Drawn once 1:1 at x = 0, and once 1.5 pixels wide at x = 2 to go through the scaled
        // path.
        canvas.DrawImage(*image, 0, 0, 2, 1, false, false);   // 1:1 path
        canvas.DrawImage(*image, 2, 0, 1.5f, 1, false, false); // scaled path
        // Both paths must agree with each other and with the expected value.
        EXPECT_EQ(canvas.PixelAt(0, 0), c.expected) << std::hex << int(c.a) << " over " << c.background;
        EXPECT_EQ(canvas.PixelAt(2, 0), c.expected) << std::hex << int(c.a) << " over " << c.background;
    }
}

TEST(SoftwareCanvas, RefusesFilesThatAreNotSaneImages) {
    TempDir dir;
    // Text, an empty file, a directory and a missing path all give null rather than an image.
    EXPECT_EQ(DecodeImageFile(dir.Write("notes.txt", "not an image")), nullptr);
    EXPECT_EQ(DecodeImageFile(dir.Write("empty.png", "")), nullptr);
    EXPECT_EQ(DecodeImageFile(dir.Path()), nullptr);
    EXPECT_EQ(DecodeImageFile(dir.Path() / "missing.png"), nullptr);
    // A PNG header announcing 20000 x 10 pixels, with no data behind it.
    std::string header("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x4e\x20\0\0\0\x0a\x08\x06\0\0\0\0\0\0\0", 33);
    EXPECT_EQ(DecodeImageFile(dir.Write("huge.png", header)), nullptr);
}

// Crafted image files: small files that claim huge sizes, broken data behind
// good headers, and things that are not files at all.
TEST(SoftwareCanvas, CraftedImageFilesAreRefusedCheaply) {
    TempDir dir;
    // Four bytes, most significant first, as PNG header fields are stored.
    const auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    // Every side within the side limit, the total far beyond the pixel limit.
    const std::string pngClaim = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + be32(16384) + be32(16384) +
                                 std::string("\x08\x06\0\0\0\0\0\0\0", 9);
    // An uncompressed 16384 x 16384 32-bit TGA header with a few bytes of data.
    std::string tgaClaim("\0\0\x02\0\0\0\0\0\0\0\0\0\0\x40\0\x40\x20\x08", 18);
    // Only 64 bytes of pixel data follow a header that claims far more.
    tgaClaim += std::string(64, '\x7f');
    // A JPEG start of frame claiming 16384 x 16384 and nothing else.
    const std::string jpegClaim("\xFF\xD8\xFF\xC0\0\x11\x08\x40\0\x40\0\x03\x01\x22\0\x02\x11\x01\x03\x11\x01\xFF\xD9", 23);
    // A JPEG whose Huffman table claims more codes than it has room for.
    const std::string jpegBadHuffman(
        "\xFF\xD8\xFF\xC4\0\x14\0\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\0"
        "\xFF\xC0\0\x0B\x08\0\x08\0\x08\x01\x01\x11\0\xFF\xDA\0\x08\x01\x01\0\0\x3F\0\x12\x34\xFF\xD9",
        52);
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"png claims 16384 x 16384", pngClaim},
        {"tga claims 16384 x 16384", tgaClaim},
        {"jpeg claims 16384 x 16384", jpegClaim},
        {"jpeg with a broken Huffman table", jpegBadHuffman},
        {"png signature alone", std::string("\x89PNG\r\n\x1a\n", 8)},
        {"jpeg marker alone", std::string("\xFF\xD8\xFF", 3)},
        {"bmp header alone", "BM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        // The file decoder and the in-memory decoder must both refuse the bytes.
        EXPECT_EQ(DecodeImageFile(dir.Write("crafted.img", c.bytes)), nullptr);
        EXPECT_EQ(DecodeImageBytes(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()), nullptr);
        // Refusal must take under two seconds, so a decoder must not allocate or scan the claimed
        // size first.
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
    }
#if !defined(_WIN32)
    // Not regular files: an endless device and a FIFO nobody writes to.
    const auto device = dir.Path() / "zero.png";
    // A link to a device that never ends; a decoder reading it to the end would never finish.
    std::filesystem::create_symlink("/dev/zero", device);
    EXPECT_EQ(DecodeImageFile(device), nullptr);
    const auto fifo = dir.Path() / "fifo.png";
    // Opening a FIFO for reading waits for a writer, so a decoder that opened it without checking
    // would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(DecodeImageFile(fifo), nullptr);
#endif
    // Within the limits, every decoder still decodes.
    std::vector<unsigned char> rgba(4 * 3 * 4, 200);
    ASSERT_TRUE(QuorvaneTest::WriteRgbaPng(dir.Path() / "ok.png", 4, 3, rgba));
    const auto image = DecodeImageFile(dir.Path() / "ok.png");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Width(), 4);
    EXPECT_EQ(image->Height(), 3);
    // Both sides are within the limit, but their product is too many pixels. 16384 x 1024 is
    // allowed, and 16385 fails the side limit even with a height of 1.
    EXPECT_FALSE(ImageSizeAllowed(16384, 16384));
    EXPECT_TRUE(ImageSizeAllowed(16384, 1024));
    EXPECT_FALSE(ImageSizeAllowed(16385, 1));
}

TEST(SoftwareCanvas, ResizeKeepsTheBufferWithinBounds) {
    SoftwareCanvas canvas;
    // On a zero-sized canvas every kind of draw is accepted and writes nothing.
    canvas.Resize(0, 0);
    canvas.FillRect(-10, -10, 10, 10, kRed);
    canvas.OutlineRect(-10, -10, 10, 10, kRed);
    canvas.DrawImage(IndexTexture(), 0, 0, 4, 4, false, false);
    EXPECT_EQ(canvas.Pixels().width, 0);
    canvas.Resize(100000, 3);
    // A requested side above the limit is clamped to kMaxSide rather than refused.
    EXPECT_EQ(canvas.Width(), SoftwareCanvas::kMaxSide);
}

// Coordinates far outside the int range reach no float-to-int conversion (the
// sanitizer build checks float-cast-overflow); the visible part is still drawn.
TEST(SoftwareCanvas, HugeImageCoordinatesConvertNothingOutOfRange) {
    for (const bool flip : {false, true}) {
        SoftwareCanvas canvas;
        canvas.Resize(8, 8);
        canvas.FillRect(0, 0, 8, 8, Color{0, 0, 0});
        // Each draw spans far more than the int range along one axis, mirrored in the second loop,
        // yet still covers the 8x8 canvas.
        canvas.DrawImage(IndexTexture(), -1e30f, 0, 3e30f, 4, flip, false);
        canvas.DrawImage(IndexTexture(), 0, -3e38f, 4, 3.4e38f, false, flip);
        canvas.DrawImage(IndexTexture(), -2e9f, 4, 4e9f, 4, flip, flip);
        ImageDraw draw;
        draw.sourceWidth = 4;
        draw.sourceHeight = 4;
        draw.x = -1e30f;
        draw.width = 3e30f;
        draw.height = 4;
        canvas.DrawImageEx(IndexTexture(), draw);
        // Points in row 1 and row 5 must show texels rather than black, so the clipped, visible
        // part was drawn.
        EXPECT_NE(canvas.PixelAt(3, 1), 0u);
        EXPECT_NE(canvas.PixelAt(3, 5), 0u);
    }
}

// Clear margins skipped along each row leave the same picture as every texel
// drawn: mirrored, scaled, tinted, cut by a source rectangle, clipped, with rows
// of every covered width (none, one texel, odd runs, whole rows).
TEST(SoftwareCanvas, SkippedClearMarginsLeaveTheSamePicture) {
    constexpr int kSide = 32;
    std::vector<std::uint32_t> texels(kSide * kSide, 0u);
    for (int y = 0; y < kSide; ++y) {
        // Each row covers its own run of columns: row 5 covers none, and other rows cover runs of
        // varied length, clamped to the image width.
        const int first = (y * 7) % 17, last = y == 5 ? first : std::min(kSide, first + 1 + (y * 5) % 23);
        for (int x = first; x < last; ++x) {
            const std::uint32_t a = 40 + (x * 13 + y * 3) % 216;
            texels[y * kSide + x] = (a << 24) | ((a * x / kSide) << 16) | ((a * y / kSide) << 8) | (a / 2);
        }
    }
    // Row 9 gets opaque texels at both ends, so its margins are empty.
    texels[9 * kSide] = 0xFF00FF00u, texels[9 * kSide + kSide - 1] = 0xFF0000FFu;  // a row covered end to end
    const SoftwareImage trimmed(kSide, kSide, texels);
    SoftwareImage whole(kSide, kSide, texels);
    // The same texels drawn with DrawWholeRows serve as the reference that draws every texel.
    whole.DrawWholeRows();
    ASSERT_TRUE(trimmed.Trimmed());

    std::mt19937 random(7);
    const auto uniform = [&](double low, double high) { return static_cast<float>(std::uniform_real_distribution<double>(low, high)(random)); };
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    SoftwareCanvas a = WhiteCanvas(97, 61), b = WhiteCanvas(97, 61);
    for (int i = 0; i < 3000; ++i) {
        ImageDraw draw;
        draw.x = uniform(-40, 100), draw.y = uniform(-40, 64);
        // A third of the draws are 1:1, and the rest scale by 1.5 or by any factor from 0.3 to 3.
        const float scale = pick(3) == 0 ? 1.0f : pick(2) ? 1.5f : uniform(0.3, 3.0);
        // Some source rectangles start before the image; some are wider than it (up to kSide + 4).
        draw.sourceX = pick(3) == 0 ? pick(12) - 4 : 0, draw.sourceY = pick(4) == 0 ? pick(8) - 2 : 0;
        draw.sourceWidth = pick(3) == 0 ? 1 + pick(kSide + 4) : kSide, draw.sourceHeight = kSide;
        draw.width = draw.sourceWidth * scale, draw.height = draw.sourceHeight * (pick(2) ? scale : 1.0f);
        draw.flipX = pick(2) == 1, draw.flipY = pick(3) == 1;
        if (pick(4) == 0) draw.tint = ColorA{200, static_cast<std::uint8_t>(pick(256)), 90, static_cast<std::uint8_t>(pick(256))};
        a.DrawImageEx(trimmed, draw);
        b.DrawImageEx(whole, draw);
        // Compares the two canvases every 500 draws and after the last one.
        if (i % 500 == 0 || i == 2999) {
            for (int y = 0; y < a.Height(); ++y) {
                for (int x = 0; x < a.Width(); ++x) ASSERT_EQ(a.PixelAt(x, y), b.PixelAt(x, y)) << "draw " << i << " at " << x << "," << y;
            }
        }
    }
}

// Enlarged and mirrored rows of a wide image show, at every pixel, the texel
// whose cell holds the pixel's centre (mirrored within the same pixels), also
// where the sprite is clipped by the canvas edges or cut from a wider image.
TEST(SoftwareCanvas, WideRowsShowTheTexelUnderEachPixelCentre) {
    constexpr int kTexels = 21;
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < 2; ++y) {
        for (int i = 0; i < kTexels; ++i) pixels.push_back(0xFF000000u | static_cast<std::uint32_t>(y * 256 + i + 1));
    }
    const SoftwareImage image(kTexels, 2, std::move(pixels));
    for (const int sourceX : {0, 3}) {
        // 21 texels from sourceX 0, or 16 from sourceX 3, leaving two texels unused on the right.
        const int texels = kTexels - sourceX - (sourceX ? 2 : 0);
        for (const double x : {-9.25, 0.0, 2.5, 3.75, 51.0}) {
            for (const double w : {double(texels), texels + 3.0, texels * 1.5, texels * 2.0, 50.5}) {
                for (const bool flip : {false, true}) {
                    SoftwareCanvas canvas = WhiteCanvas(64, 1);
                    ImageDraw draw;
                    draw.sourceX = sourceX, draw.sourceWidth = texels, draw.sourceHeight = 1;
                    draw.x = static_cast<float>(x), draw.width = static_cast<float>(w), draw.height = 1;
                    draw.flipX = flip;
                    canvas.DrawImageEx(image, draw);
                    // The first and last pixels whose centres fall within [x, x + w). For x = 2.5
                    // and w = 21, they are floor(2) + 1 = 3 and floor(23) = 23.
                    const double first = std::floor(x - 0.5) + 1, last = std::floor(x + w - 0.5);
                    for (int p = 0; p < 64; ++p) {
                        std::uint32_t expected = kWhite;
                        if (p >= first && p <= last) {
                            // Mirroring maps pixel p to first + last - p, so the mirrored sprite
                            // stays on the same pixels.
                            const double q = flip ? first + last - p : p;
                            // The texel whose cell holds the pixel's centre; a centre exactly on a
                            // cell edge takes the earlier texel. The result is clamped into range.
                            const double k = std::clamp(std::ceil((q + 0.5 - x) * texels / w) - 1, 0.0, texels - 1.0);
                            // Row-0 texels hold their index + 1, offset here by sourceX.
                            expected = static_cast<std::uint32_t>(sourceX + k + 1);
                        }
                        ASSERT_EQ(canvas.PixelAt(p, 0), expected)
                            << "source " << sourceX << " x " << x << " w " << w << " flip " << flip << " pixel " << p;
                    }
                }
            }
        }
    }
}

// Sprites at 1:1 take their own loop: pixel k of a covered span shows texel k
// (counted from the bottom when mirrored down), blended exactly, whether cut
// from a sheet, clipped by any edge, placed between pixels, or with clear margins.
TEST(SoftwareCanvas, OneToOneSpritesShowTexelKAtPixelK) {
    constexpr int kW = 24, kH = 10;
    std::vector<std::uint32_t> texels(kW * kH, 0u);
    for (int y = 0; y < kH; ++y) {
        if (y == 4 || y == 7) continue;  // clear rows: the image is drawn trimmed
        const int first = (y * 5) % 13, last = first + 3 + (y * 3) % 9;
        for (int x = first; x < last; ++x) {
            // The second texel of each row is opaque, and the others have alpha from 30 to 255.
            const std::uint32_t a = x == first + 1 ? 255 : 30 + (x * 37 + y * 11) % 226;
            texels[y * kW + x] = (a << 24) | ((a * x / kW) << 16) | ((a * y / kH) << 8) | (a / 3);
        }
    }
    const SoftwareImage image(kW, kH, texels);
    ASSERT_TRUE(image.Trimmed());

    constexpr int kCanvasW = 48, kCanvasH = 30;
    SoftwareCanvas canvas = WhiteCanvas(kCanvasW, kCanvasH);
    // The model canvas is updated with plain arithmetic for every draw and compared with the real
    // canvas.
    std::vector<std::uint32_t> model(kCanvasW * kCanvasH, kWhite);
    std::mt19937 random(11);
    const auto uniform = [&](double low, double high) { return static_cast<float>(std::uniform_real_distribution<double>(low, high)(random)); };
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    for (int i = 0; i < 2000; ++i) {
        ImageDraw draw;
        draw.sourceX = pick(0, 7), draw.sourceY = pick(0, 4);
        draw.sourceWidth = pick(1, kW - draw.sourceX), draw.sourceHeight = pick(1, kH - draw.sourceY);
        draw.width = static_cast<float>(draw.sourceWidth), draw.height = static_cast<float>(draw.sourceHeight);
        draw.x = pick(0, 3) == 0 ? static_cast<float>(pick(-30, 50)) : uniform(-30, 50);
        draw.y = pick(0, 3) == 0 ? static_cast<float>(pick(-15, 35)) : uniform(-15, 35);
        draw.flipY = pick(0, 1) == 1;
        canvas.DrawImageEx(image, draw);

        // The first covered column and row, using the same pixel-centre rule as the scaled path.
        const double left = std::floor(draw.x - 0.5) + 1, top = std::floor(draw.y - 0.5) + 1;
        for (int py = 0; py < kCanvasH; ++py) {
            const int k = static_cast<int>(py - top);
            if (py < top || k >= draw.sourceHeight) continue;
            // When mirrored down, sprite row k reads source row sourceHeight - 1 - k.
            const int texelRow = draw.sourceY + (draw.flipY ? draw.sourceHeight - 1 - k : k);
            for (int px = 0; px < kCanvasW; ++px) {
                const int column = static_cast<int>(px - left);
                if (px < left || column >= draw.sourceWidth) continue;
                const std::uint32_t s = texels[texelRow * kW + draw.sourceX + column], d = model[py * kCanvasW + px];
                std::uint32_t blended = 0;
                for (const int shift : {16, 8, 0}) {
                    const std::uint32_t over = ((d >> shift) & 0xFF) * (255 - (s >> 24));
                    // Adds the destination scaled by (255 - a) / 255, rounded to nearest. For d =
                    // 100 and a = 100, over = 15500, and (31000 + 255) / 510 = 61, which is
                    // round(60.78).
                    blended |= (((s >> shift) & 0xFF) + (2 * over + 255) / 510) << shift;
                }
                model[py * kCanvasW + px] = blended;
            }
        }
        // Checks the whole canvas after every hundredth draw.
        if (i % 100 == 99) {
            for (int y = 0; y < kCanvasH; ++y) {
                for (int x = 0; x < kCanvasW; ++x) ASSERT_EQ(canvas.PixelAt(x, y), model[y * kCanvasW + x]) << "draw " << i << " at " << x << "," << y;
            }
        }
    }
}

// The canvas uses the widest blend the processor has; each narrower one must give
// the same pixels, at every row length (vector tails, rows shorter than a step).
TEST(SoftwareCanvas, EveryRowBlendGivesTheSamePixels) {
    // The first path is the scalar blend, which gives the reference result.
    const std::vector<BlendRowPath> paths = BlendRowPaths();
    ASSERT_EQ(std::string(paths.front().name), "scalar");
    std::mt19937 random(5);
    // Lengths 0 to 70 cover empty rows, rows shorter than one vector step, and vector tails.
    for (int count = 0; count <= 70; ++count) {
        std::vector<std::uint32_t> source(count), below(count);
        for (int i = 0; i < count; ++i) {
            // Every fifth texel is opaque and every seventh clear, other than where both apply.
            // Channels never exceed alpha, as premultiplied texels require.
            const std::uint32_t a = i % 5 == 0 ? 255 : i % 7 == 0 ? 0 : random() % 256;
            const auto channel = [&] { return a == 0 ? 0u : static_cast<std::uint32_t>(random() % (a + 1)); };
            source[i] = (a << 24) | (channel() << 16) | (channel() << 8) | channel();
            // Destination pixels are opaque with random colour.
            below[i] = static_cast<std::uint32_t>(random()) | 0xFF000000u;
        }
        std::vector<std::uint32_t> expected = below;
        paths.front().blend(source.data(), expected.data(), count);
        for (const BlendRowPath& path : paths) {
            std::vector<std::uint32_t> target = below;
            target.push_back(0x12345678u);  // a guard: nothing past the row is written
            path.blend(source.data(), target.data(), count);
            EXPECT_EQ(target.back(), 0x12345678u) << path.name << " wrote past a row of " << count;
            target.pop_back();
            for (int i = 0; i < count; ++i) {  // a canvas pixel's top byte carries no meaning
                EXPECT_EQ(target[i] & 0xFFFFFFu, expected[i] & 0xFFFFFFu) << path.name << ", pixel " << i << " of a row of " << count;
            }
        }
    }
}

// Every alpha over every destination value, in rows long enough for the widest
// vector path: each channel is the texel's plus round(destination * (255 - a) / 255).
TEST(SoftwareCanvas, TranslucentRowsBlendExactly) {
    std::vector<std::uint32_t> below, above;
    const auto channels = [](std::uint32_t r, std::uint32_t g, std::uint32_t b) { return (r << 16) | (g << 8) | b; };
    for (std::uint32_t a = 0; a < 256; ++a) {
        for (std::uint32_t i = 0; i < 256; ++i) {
            // Row a blends alpha a over 256 destination values, so every alpha meets every
            // destination byte.
            below.push_back(0xFF000000u | channels(i, 255 - i, (i * 7) & 0xFF));
            above.push_back((a << 24) | channels(a, a / 2, i % (a + 1)));  // premultiplied: no channel over a
        }
    }
    SoftwareCanvas canvas = WhiteCanvas(256, 256);
    for (const float x : {0.0f, -3.0f}) {  // rows of whole eights, and rows clipped to leave a tail
        // Drawn 1:1 and opaque first, so the canvas then holds the below values exactly before the
        // translucent row is blended.
        canvas.DrawImage(SoftwareImage(256, 256, below), x, 0, 256, 256, false, false);
        canvas.DrawImage(SoftwareImage(256, 256, above), x, 0, 256, 256, false, false);
        for (std::uint32_t a = 0; a < 256; ++a) {
            // At x = -3 the first three texels of each row fall off the canvas and are skipped.
            for (std::uint32_t i = x < 0 ? 3 : 0; i < 256; ++i) {
                const std::uint32_t s = above[a * 256 + i], d = below[a * 256 + i];
                std::uint32_t expected = 0;
                for (const int shift : {16, 8, 0}) {
                    const std::uint32_t over = ((d >> shift) & 0xFF) * (255 - a);
                    expected |= (((s >> shift) & 0xFF) + (2 * over + 255) / 510) << shift;
                }
                ASSERT_EQ(canvas.PixelAt(static_cast<int>(x + i), static_cast<int>(a)), expected) << "alpha " << a << " at " << i;
            }
        }
    }
}
