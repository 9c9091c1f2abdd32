#pragma once
// The canvas in memory with GDI's rules, and its images. Includes core, platform and render.

#include <cstdint>
#include <vector>

#include "render/Canvas.h"
#include "render/codecs/ImageCodecs.h"

namespace Quorvane {

// A decoded image: premultiplied ARGB, one 32-bit word per texel.
class SoftwareImage final : public CanvasImage {
public:
    SoftwareImage(std::int32_t width, std::int32_t height, std::vector<std::uint32_t> pixels);
    std::int32_t Width() const override { return width; }
    std::int32_t Height() const override { return height; }
    const std::uint32_t* Row(std::int32_t y) const { return pixels.data() + static_cast<std::size_t>(y) * width; }
    bool Opaque() const { return opaque; }
    // Texels of row y outside [first, last) are all zero: drawing them leaves the
    // picture as it was. Trimmed() says whether skipping them is worth its cost,
    // which it is only when it spares whole vector steps in many rows (BunnyMark's
    // textures are half clear; a disc with a soft rim gains nothing).
    struct Covered {
        std::int32_t first, last;
    };
    Covered CoveredColumns(std::int32_t y) const { return covered[static_cast<std::size_t>(y)]; }
    bool Trimmed() const { return trimmed; }
    // Draws every texel of every row, as an image without clear margins does:
    // what trimmed drawing is compared against.
    void DrawWholeRows() { trimmed = false; }

private:
    std::int32_t width;
    std::int32_t height;
    std::vector<std::uint32_t> pixels;
    std::vector<Covered> covered;
    bool opaque;
    bool trimmed = false;
};

// The source-over row blends this processor runs, narrowest first; the canvas
// uses the last. Every one gives the same pixels (tests compare them).
struct BlendRowPath {
    const char* name;
    void (*blend)(const std::uint32_t* source, std::uint32_t* target, std::int32_t count);
};
std::vector<BlendRowPath> BlendRowPaths();

// The back buffer in memory, with GDI's rectangle rules and GDI+'s image sampling.
// Pixels are 0x??RRGGBB; the top byte carries no meaning.
class SoftwareCanvas final : public Canvas {
public:
    // Larger client areas are clipped, so a mistyped project size cannot ask for gigabytes.
    static constexpr std::int32_t kMaxSide = 16384;

    void Resize(std::int32_t width, std::int32_t height) override;
    std::int32_t Width() const override { return width; }
    std::int32_t Height() const override { return height; }
    void FillRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, Color color) override;
    void OutlineRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, Color color) override;
    void DrawImage(const CanvasImage& image, float x, float y, float width, float height, bool flipX, bool flipY) override;
    void BlendRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, ColorA color) override;
    void DrawImageEx(const CanvasImage& image, const ImageDraw& draw) override;
    void BlendMask(const std::uint8_t* mask, std::int32_t stride, std::int32_t width, std::int32_t height, std::int32_t x,
                   std::int32_t y, ColorA color) override;
    std::unique_ptr<CanvasImage> LoadImage(const std::filesystem::path& path) override;
    void Present(Window& window) override;
    PixelView Pixels() const override;

    std::uint32_t PixelAt(std::int32_t x, std::int32_t y) const {
        return pixels[static_cast<std::size_t>(y) * width + x] & 0xFFFFFFu;
    }

    // Draws from now on into owner's pixels, rows [top, bottom) only: one band of a
    // canvas drawn by several threads. Each band gives exactly the pixels the whole
    // canvas would give there. A later Resize makes the canvas its own again.
    void DrawInto(const SoftwareCanvas& owner, std::int32_t top, std::int32_t bottom);
    void SetBand(std::int32_t top, std::int32_t bottom) {
        bandTop = top;
        bandBottom = bottom;
    }

private:
    // Whole-texel source rectangle inside the image, no rotation, nearest texel.
    void DrawAxisAligned(const SoftwareImage& image, const ImageDraw& draw);
    // The common case of it, whole texels at 1:1: image row rowBase + rowSign * row
    // on canvas row row, texels from texelColumn on at canvas column firstX.
    void DrawOneToOne(const SoftwareImage& image, std::int32_t firstX, std::int32_t count, std::int32_t texelColumn,
                      std::int32_t rowBase, std::int32_t rowSign, std::int32_t firstRow, std::int32_t lastRow);
    // Whether expandedRow can be filled eight texels at a time (enlarged or
    // mirrored at 1:1), and the plan for it; available = texels from the row start.
    bool PlanExpansion(std::int32_t available, std::int32_t count);
    // Any rotation, sampling or source rectangle: each covered pixel is mapped back.
    void DrawTransformed(const SoftwareImage& image, const ImageDraw& draw, double cosine, double sine);
    void Fill(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom, std::uint32_t value);

    std::vector<std::uint32_t> buffer;
    std::uint32_t* pixels = nullptr;  // buffer's, or the owner's when drawing a band
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bandTop = 0;  // rows drawn: [bandTop, bandBottom) within the canvas
    std::int32_t bandBottom = INT32_MAX;
    // Scratch of the image being drawn, kept so that steady frames allocate nothing.
    std::vector<std::int32_t> sourceColumns;  // texel column per destination column
    std::vector<std::int32_t> sourceRows;     // texel row per destination row
    std::vector<std::uint32_t> expandedRow;   // one texel row, scaled and mirrored
    std::vector<std::int32_t> chunkBases;     // how expandedRow is read, eight at a time
    std::vector<std::int32_t> chunkIndices;
    std::vector<std::uint32_t> tintedRow;     // the same row after the tint
};

}  // namespace Quorvane
