/*
 * Draws each frame with GDI and GDI+ into an off-screen memory bitmap and copies it to the window
 * when it is presented. Resize must run before any drawing: it creates the window DC, the memory
 * DC and the bitmap that every drawing call targets, and ReleaseBackBuffer tears them down in
 * reverse order. A process-wide count starts GDI+ when the first canvas is built and shuts it down
 * when the last one goes. Images are GDI+ bitmaps wrapped in GdiImage, and the draw calls cast any
 * CanvasImage to that type, so they accept only images a GdiCanvas made. Present copies or
 * stretches the buffer into the window, and Pixels reads the buffer back as top-down 32-bit rows.
 */
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/Canvas.h"
#include "render/software/SoftwareCanvas.h"

namespace Quorvane {
namespace {

// GDI+ is started by its first user and shut down by its last.
int gdiplusUsers = 0;
// Holds the token GdiplusStartup returns, which shutdown needs; 0 means GDI+ is not running.
ULONG_PTR gdiplusToken = 0;

// Only the call that raises the count from zero starts GDI+. For two canvases, the first call
// starts it and the second only counts.
void AcquireGdiplus() {
    const int previous = gdiplusUsers++;
    if (previous <= 0) {
        Gdiplus::GdiplusStartupInput startupInput;
        Gdiplus::GdiplusStartup(&gdiplusToken, &startupInput, nullptr);
    }
}

void ReleaseGdiplus() {
    // An unmatched release returns here, so the count never goes below zero.
    if (gdiplusUsers <= 0) return;
    // GDI+ shuts down only when the last user leaves and a token was stored.
    if (--gdiplusUsers == 0 && gdiplusToken != 0) {
        Gdiplus::GdiplusShutdown(gdiplusToken);
        gdiplusToken = 0;
    }
}

// COLORREF carries only red, green and blue, so no alpha reaches GDI from here.
COLORREF ToColorRef(Color color) { return RGB(color.r, color.g, color.b); }

// Owns the decoded GDI+ bitmap and reads its width and height from it.
class GdiImage final : public CanvasImage {
public:
    explicit GdiImage(std::unique_ptr<Gdiplus::Bitmap> decoded) : bitmap(std::move(decoded)) {}
    std::int32_t Width() const override { return static_cast<std::int32_t>(bitmap->GetWidth()); }
    std::int32_t Height() const override { return static_cast<std::int32_t>(bitmap->GetHeight()); }
    Gdiplus::Bitmap* Bitmap() const { return bitmap.get(); }

private:
    std::unique_ptr<Gdiplus::Bitmap> bitmap;
};

// The GDI back buffer of the window: a memory DC with a compatible bitmap,
// drawn with brushes, pens and GDI+, copied to the window with one BitBlt.
class GdiCanvas final : public Canvas {
public:
    // Each canvas counts as one GDI+ user, and its destructor releases it after the back buffer is
    // gone.
    explicit GdiCanvas(HWND window) : hwnd(window) { AcquireGdiplus(); }
    // Images belong to the texture cache, which the Renderer destroys first.
    ~GdiCanvas() override {
        ReleaseBackBuffer();
        ReleaseGdiplus();
    }

    void Resize(std::int32_t width, std::int32_t height) override {
        // At an unchanged size the buffer and its pixels are kept. Any other size discards them
        // and starts a new, uninitialised buffer.
        if (backBufferDC != nullptr && width == bufferWidth && height == bufferHeight) return;
        ReleaseBackBuffer();
        windowDC = GetDC(hwnd);
        backBufferDC = CreateCompatibleDC(windowDC);
        backBuffer = CreateCompatibleBitmap(windowDC, width, height);
        // Selecting the bitmap into the memory DC makes drawing on backBufferDC land in it. The
        // object it displaced is kept so it can be selected back before the bitmap is deleted.
        previousBitmap = SelectObject(backBufferDC, backBuffer);
        bufferWidth = width;
        bufferHeight = height;
    }
    std::int32_t Width() const override { return bufferWidth; }
    std::int32_t Height() const override { return bufferHeight; }

    void FillRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, Color color) override {
        const RECT rect{left, top, right, bottom};
        // The brush lives for one call. GDI's FillRect paints left and top but stops short of
        // right and bottom.
        const HBRUSH brush = CreateSolidBrush(ToColorRef(color));
        ::FillRect(backBufferDC, &rect, brush);
        DeleteObject(brush);
    }

    void OutlineRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, Color color) override {
        // The pen is 2 pixels wide, and NULL_BRUSH keeps Rectangle from filling the inside. Both
        // old objects are selected back before the pen is deleted.
        const HPEN pen = CreatePen(PS_SOLID, 2, ToColorRef(color));
        const HGDIOBJ oldPen = SelectObject(backBufferDC, pen);
        const HGDIOBJ oldBrush = SelectObject(backBufferDC, GetStockObject(NULL_BRUSH));
        Rectangle(backBufferDC, left, top, right, bottom);
        SelectObject(backBufferDC, oldBrush);
        SelectObject(backBufferDC, oldPen);
        DeleteObject(pen);
    }

    void DrawImage(const CanvasImage& image, float x, float y, float w, float h, bool flipX, bool flipY) override {
        Gdiplus::Graphics graphics(backBufferDC);
        graphics.SetInterpolationMode(Gdiplus::InterpolationModeNearestNeighbor);
        // Half-pixel offset with nearest-neighbour sampling puts texel centres on pixel centres,
        // so scaled sprites stay crisp.
        graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
        const Gdiplus::GraphicsState state = graphics.Save();
        if (flipX || flipY) {
            const float cx = x + w * 0.5f;
            const float cy = y + h * 0.5f;
            // With prepend order, the last transform added acts on points first: shift by minus
            // the centre, mirror, then shift back. For x=10 and w=20, cx=20, and a point at 12
            // becomes -8, then 8, then 28, so it is mirrored within 10..30.
            graphics.TranslateTransform(cx, cy, Gdiplus::MatrixOrderPrepend);
            graphics.ScaleTransform(flipX ? -1.0f : 1.0f, flipY ? -1.0f : 1.0f, Gdiplus::MatrixOrderPrepend);
            graphics.TranslateTransform(-cx, -cy, Gdiplus::MatrixOrderPrepend);
        }
        graphics.DrawImage(static_cast<const GdiImage&>(image).Bitmap(), Gdiplus::RectF(x, y, w, h));
        graphics.Restore(state);
    }

    void BlendRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, ColorA color) override {
        // Empty or inverted rectangles and fully transparent colours draw nothing. An opaque
        // colour takes the plain GDI fill with no blending.
        if (right <= left || bottom <= top || color.a == 0) return;
        if (color.a == 255) {
            FillRect(left, top, right, bottom, Color{color.r, color.g, color.b});
            return;
        }
        Gdiplus::Graphics graphics(backBufferDC);
        const Gdiplus::SolidBrush brush(Gdiplus::Color(color.a, color.r, color.g, color.b));
        // Integer rectangles in 64 bits: a width beyond the int range is clipped anyway.
        const auto clip = [](std::int64_t v) { return static_cast<INT>(std::clamp<std::int64_t>(v, -(1 << 24), 1 << 24)); };
        const INT l = clip(left), t = clip(top);
        graphics.FillRectangle(&brush, l, t, clip(right) - l, clip(bottom) - t);
    }

    void DrawImageEx(const CanvasImage& image, const ImageDraw& draw) override {
        // Writing the size tests as !(v > 0) also rejects NaN sizes.
        if (!(draw.width > 0.0f) || !(draw.height > 0.0f) || draw.sourceWidth <= 0 || draw.sourceHeight <= 0 ||
            draw.tint.a == 0 || !std::isfinite(draw.x) || !std::isfinite(draw.y) || !std::isfinite(draw.width) ||
            !std::isfinite(draw.height) || !std::isfinite(draw.rotation)) {
            return;
        }
        Gdiplus::Graphics graphics(backBufferDC);
        graphics.SetInterpolationMode(draw.smooth ? Gdiplus::InterpolationModeBilinear
                                                  : Gdiplus::InterpolationModeNearestNeighbor);
        graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
        const float cx = draw.x + draw.width * 0.5f;
        const float cy = draw.y + draw.height * 0.5f;
        // Rotation arrives in radians and is converted to degrees for GDI+. It turns the sprite
        // about (originX, originY).
        if (draw.rotation != 0.0f) {
            graphics.TranslateTransform(draw.originX, draw.originY, Gdiplus::MatrixOrderPrepend);
            graphics.RotateTransform(draw.rotation * 57.29577951308232f, Gdiplus::MatrixOrderPrepend);
            graphics.TranslateTransform(-draw.originX, -draw.originY, Gdiplus::MatrixOrderPrepend);
        }
        // These transforms are prepended after the rotation, so the flip about the rectangle's
        // centre applies to points before the rotation does.
        if (draw.flipX || draw.flipY) {
            graphics.TranslateTransform(cx, cy, Gdiplus::MatrixOrderPrepend);
            graphics.ScaleTransform(draw.flipX ? -1.0f : 1.0f, draw.flipY ? -1.0f : 1.0f, Gdiplus::MatrixOrderPrepend);
            graphics.TranslateTransform(-cx, -cy, Gdiplus::MatrixOrderPrepend);
        }
        Gdiplus::ImageAttributes attributes;
        // Clamped edges: an atlas cell never samples its neighbours.
        attributes.SetWrapMode(Gdiplus::WrapModeClamp);
        // An opaque white tint would change nothing, so it skips the matrix. Otherwise each
        // channel, alpha included, is scaled by tint/255, and m[4][4]=1 keeps the matrix's affine
        // row intact.
        if (draw.tint != ColorA{255, 255, 255, 255}) {
            Gdiplus::ColorMatrix matrix{};
            matrix.m[0][0] = draw.tint.r / 255.0f;
            matrix.m[1][1] = draw.tint.g / 255.0f;
            matrix.m[2][2] = draw.tint.b / 255.0f;
            matrix.m[3][3] = draw.tint.a / 255.0f;
            matrix.m[4][4] = 1.0f;
            attributes.SetColorMatrix(&matrix);
        }
        // The source rectangle in pixels selects the cell of the image that is scaled into the
        // destination rectangle.
        graphics.DrawImage(static_cast<const GdiImage&>(image).Bitmap(),
                           Gdiplus::RectF(draw.x, draw.y, draw.width, draw.height),
                           static_cast<Gdiplus::REAL>(draw.sourceX), static_cast<Gdiplus::REAL>(draw.sourceY),
                           static_cast<Gdiplus::REAL>(draw.sourceWidth), static_cast<Gdiplus::REAL>(draw.sourceHeight),
                           Gdiplus::UnitPixel, &attributes);
    }

    void BlendMask(const std::uint8_t* mask, std::int32_t stride, std::int32_t width, std::int32_t height, std::int32_t x,
                   std::int32_t y, ColorA color) override {
        if (width <= 0 || height <= 0 || color.a == 0) return;
        // The coverage becomes a premultiplied bitmap of the glyph in its colour,
        // drawn 1:1 so every pixel blends exactly once.
        maskPixels.resize(static_cast<std::size_t>(width) * height);
        for (std::int32_t row = 0; row < height; ++row) {
            for (std::int32_t column = 0; column < width; ++column) {
                // Coverage times colour alpha is rounded to the nearest value. For mask=128 and
                // alpha=255, (128*255+127)/255 gives 128. A channel of 255 at that alpha gives 128
                // too, the premultiplied form that PARGB expects.
                const std::uint32_t alpha = (mask[row * stride + column] * color.a + 127) / 255;
                const auto channel = [alpha](std::uint32_t c) { return (c * alpha + 127) / 255; };
                maskPixels[static_cast<std::size_t>(row) * width + column] =
                    (alpha << 24) | (channel(color.r) << 16) | (channel(color.g) << 8) | channel(color.b);
            }
        }
        // The rows are packed with a stride of width*4 bytes, whatever stride the incoming mask
        // had.
        Gdiplus::Bitmap bitmap(width, height, width * 4, PixelFormat32bppPARGB,
                               reinterpret_cast<BYTE*>(maskPixels.data()));
        Gdiplus::Graphics graphics(backBufferDC);
        graphics.SetInterpolationMode(Gdiplus::InterpolationModeNearestNeighbor);
        graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
        graphics.DrawImage(&bitmap, x, y, width, height);
    }

    std::unique_ptr<CanvasImage> LoadImage(const std::filesystem::path& path) override {
        // The same rules as the software canvas's images: regular files only,
        // within the size limits.
        std::error_code error;
        // The error_code overloads make a missing or unreadable file return nullptr instead of
        // throwing, and directories and devices never reach GDI+.
        if (!std::filesystem::is_regular_file(path, error)) return nullptr;
        const auto fileSize = std::filesystem::file_size(path, error);
        if (error || fileSize > kMaxImageFileBytes) return nullptr;
        // FALSE here makes GDI+ decode without embedded colour management.
        auto bitmap = std::make_unique<Gdiplus::Bitmap>(path.c_str(), FALSE);
        if (bitmap->GetLastStatus() != Gdiplus::Ok) return nullptr;
        // The pixel dimensions are checked after decoding, since the file size says nothing about
        // them.
        if (!ImageSizeAllowed(bitmap->GetWidth(), bitmap->GetHeight())) return nullptr;
        return std::make_unique<GdiImage>(std::move(bitmap));
    }

    std::unique_ptr<CanvasImage> ImageFromPixels(const PixelView& view) override {
        if (view.pixels == nullptr || view.width <= 0 || view.height <= 0) return nullptr;
        // Every pixel comes out opaque: the source's top byte is dropped and replaced with 0xFF.
        auto bitmap = std::make_unique<Gdiplus::Bitmap>(view.width, view.height, PixelFormat32bppARGB);
        if (bitmap->GetLastStatus() != Gdiplus::Ok) return nullptr;
        Gdiplus::Rect area(0, 0, view.width, view.height);
        Gdiplus::BitmapData data{};
        if (bitmap->LockBits(&area, Gdiplus::ImageLockModeWrite, PixelFormat32bppARGB, &data) != Gdiplus::Ok) return nullptr;
        for (std::int32_t y = 0; y < view.height; ++y) {
            // view.stride counts 32-bit pixels, while data.Stride counts bytes and may exceed
            // width*4, hence the byte arithmetic on the output side.
            const std::uint32_t* row = view.pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(view.stride);
            auto* out = reinterpret_cast<std::uint32_t*>(static_cast<BYTE*>(data.Scan0) + static_cast<std::ptrdiff_t>(y) * data.Stride);
            for (std::int32_t x = 0; x < view.width; ++x) out[x] = 0xFF000000u | (row[x] & 0xFFFFFFu);
        }
        bitmap->UnlockBits(&data);
        return std::make_unique<GdiImage>(std::move(bitmap));
    }

    void Present(Window& window) override {
        // Before the first Resize there is nothing to present.
        if (windowDC == nullptr || backBufferDC == nullptr) return;
        const PresentRect target = window.PresentTarget(bufferWidth, bufferHeight);
        // When the target is the buffer itself at the origin, a plain copy is enough.
        if (target.x == 0 && target.y == 0 && target.width == bufferWidth && target.height == bufferHeight) {
            BitBlt(windowDC, 0, 0, bufferWidth, bufferHeight, backBufferDC, 0, 0, SRCCOPY);
            return;
        }
        // A scale mode: black bars around the picture, nearest-texel scaling for crisp pixels.
        const ClientSize client = window.GetClientSize();
        // The bars are the full-width strips above and below the target, then the strips to its
        // left and right. With a client of 1000x600 and a target at (100,0) sized 800x600, the top
        // and bottom bars are empty and skipped, leaving 0..100 and 900..1000.
        const RECT bars[] = {
            {0, 0, client.width, target.y},
            {0, target.y + target.height, client.width, client.height},
            {0, target.y, target.x, target.y + target.height},
            {target.x + target.width, target.y, client.width, target.y + target.height},
        };
        for (const RECT& bar : bars) {
            if (bar.right > bar.left && bar.bottom > bar.top) ::FillRect(windowDC, &bar, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        }
        // COLORONCOLOR drops or repeats rows and columns instead of blending them, which gives
        // nearest-pixel scaling.
        SetStretchBltMode(windowDC, COLORONCOLOR);
        StretchBlt(windowDC, target.x, target.y, target.width, target.height, backBufferDC, 0, 0, bufferWidth, bufferHeight,
                   SRCCOPY);
    }

    PixelView Pixels() const override {
        if (backBuffer == nullptr || bufferWidth <= 0 || bufferHeight <= 0) return {};
        pixels.resize(static_cast<std::size_t>(bufferWidth) * bufferHeight);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = bufferWidth;
        // A negative height requests top-down rows, so row 0 is the top of the canvas.
        info.bmiHeader.biHeight = -bufferHeight;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        // The bitmap may not stay selected while its bits are read.
        SelectObject(backBufferDC, previousBitmap);
        GetDIBits(backBufferDC, backBuffer, 0, static_cast<UINT>(bufferHeight), pixels.data(), &info, DIB_RGB_COLORS);
        // Selecting the bitmap back makes later drawing land in it again.
        SelectObject(backBufferDC, backBuffer);
        // The view points into a member buffer that the next call to Pixels overwrites, with a
        // stride in pixels equal to the width.
        return {pixels.data(), bufferWidth, bufferHeight, bufferWidth};
    }

private:
    // The bitmap is deselected before it is deleted, then the memory DC is deleted and the window
    // DC released. The zeroed size makes the next Resize rebuild everything.
    void ReleaseBackBuffer() {
        if (backBufferDC != nullptr && previousBitmap != nullptr) SelectObject(backBufferDC, previousBitmap);
        if (backBuffer != nullptr) DeleteObject(backBuffer);
        if (backBufferDC != nullptr) DeleteDC(backBufferDC);
        if (windowDC != nullptr) ReleaseDC(hwnd, windowDC);
        windowDC = nullptr;
        backBufferDC = nullptr;
        backBuffer = nullptr;
        previousBitmap = nullptr;
        bufferWidth = 0;
        bufferHeight = 0;
    }

    HWND hwnd;
    HDC windowDC = nullptr;
    HDC backBufferDC = nullptr;
    HBITMAP backBuffer = nullptr;
    HGDIOBJ previousBitmap = nullptr;
    std::int32_t bufferWidth = 0;
    std::int32_t bufferHeight = 0;
    mutable std::vector<std::uint32_t> pixels;
    std::vector<std::uint32_t> maskPixels;
};

}  // namespace

// The window's native handle is taken as its HWND.
std::unique_ptr<Canvas> CreatePlatformCanvas(Window& window) {
    return std::make_unique<GdiCanvas>(static_cast<HWND>(window.NativeHandle()));
}

}  // namespace Quorvane
