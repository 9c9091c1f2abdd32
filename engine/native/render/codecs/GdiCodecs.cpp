// PNG and JPEG for the software canvas on Windows, through GDI+ like the GDI
// canvas's own images.
#include <windows.h>
#include <objidl.h>
#include <shlwapi.h>
#include <gdiplus.h>

#include <vector>

#include "render/codecs/ImageCodecs.h"
#include "render/software/SoftwareCanvas.h"

namespace Quorvane {
namespace {

// Decodes one PNG or JPEG in memory. It starts GDI+ for this call alone, wraps the bytes in a
// memory stream and decodes them into a Bitmap. It locks the pixels as 32-bit ARGB, reorders them
// into RGBA for ImageFromRgba and shuts GDI+ down again on every path after a good startup. Null
// on any failure.
std::unique_ptr<SoftwareImage> DecodeWithGdiplus(const unsigned char* data, std::size_t size) {
    // SHCreateMemStream takes the length as a UINT, so anything past the signed 32-bit range is
    // refused before the cast.
    if (size > 0x7FFFFFFF) return nullptr;
    Gdiplus::GdiplusStartupInput startupInput;
    ULONG_PTR token = 0;
    if (Gdiplus::GdiplusStartup(&token, &startupInput, nullptr) != Gdiplus::Ok) return nullptr;
    std::unique_ptr<SoftwareImage> result;
    if (IStream* stream = SHCreateMemStream(data, static_cast<UINT>(size))) {
        {
            Gdiplus::Bitmap bitmap(stream, FALSE);
            const std::int64_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
            Gdiplus::BitmapData locked{};
            const Gdiplus::Rect whole(0, 0, static_cast<INT>(width), static_cast<INT>(height));
            // A failed decode is caught by GetLastStatus. The size limits are checked before the
            // rgba buffer is allocated, so a header claiming huge sides allocates nothing.
            if (bitmap.GetLastStatus() == Gdiplus::Ok && ImageSizeAllowed(width, height) &&
                bitmap.LockBits(&whole, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &locked) == Gdiplus::Ok) {
                // GDI+ rows are B, G, R, A bytes.
                std::vector<unsigned char> rgba(static_cast<std::size_t>(width) * height * 4);
                for (std::int64_t y = 0; y < height; ++y) {
                    // Each row starts Stride bytes after the last, since a locked row may be
                    // padded past width * 4 bytes.
                    const auto* row = static_cast<const unsigned char*>(locked.Scan0) + y * locked.Stride;
                    unsigned char* out = rgba.data() + static_cast<std::size_t>(y) * width * 4;
                    for (std::int64_t x = 0; x < width; ++x, row += 4, out += 4) {
                        // The first and third bytes swap: a texel stored 10, 20, 30, 255 comes out
                        // as 30, 20, 10, 255.
                        out[0] = row[2];
                        out[1] = row[1];
                        out[2] = row[0];
                        out[3] = row[3];
                    }
                }
                bitmap.UnlockBits(&locked);
                result = ImageFromRgba(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), rgba.data());
            }
        }
        stream->Release();
    }
    Gdiplus::GdiplusShutdown(token);
    return result;
}

}  // namespace

// PNG and JPEG share one path, because GDI+ works out the format from the bytes themselves.
std::unique_ptr<SoftwareImage> DecodePng(const unsigned char* data, std::size_t size) { return DecodeWithGdiplus(data, size); }
std::unique_ptr<SoftwareImage> DecodeJpeg(const unsigned char* data, std::size_t size) { return DecodeWithGdiplus(data, size); }

}  // namespace Quorvane
