#pragma once
// Image files to the software canvas's images and its frames to PNG: the limits
// every decoder keeps, the format choice, and each platform's decoders (libpng and
// libjpeg-turbo on Linux, GDI+ on Windows, stb_image for the rest). Includes core and render.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <memory>

namespace Quorvane {

class SoftwareImage;

// Limits on what one image may claim: each side, the total (a few bytes of a
// header can claim gigabytes), and the file itself.
constexpr std::int32_t kMaxImageSide = 16384;
constexpr std::int64_t kMaxImagePixels = 4096 * 4096;  // 64 MiB decoded
constexpr std::size_t kMaxImageFileBytes = 64u * 1024u * 1024u;

// Decodes PNG, JPEG, BMP, GIF or TGA bytes; null when they are not such an image
// or it exceeds the limits above. PNG and JPEG go through libpng and
// libjpeg-turbo (GDI+ on Windows); BMP, GIF and TGA through stb_image.
std::unique_ptr<SoftwareImage> DecodeImageBytes(const unsigned char* data, std::size_t size);
// The same for a regular file of at most kMaxImageFileBytes.
std::unique_ptr<SoftwareImage> DecodeImageFile(const std::filesystem::path& path);
// Straight RGBA texels to the premultiplied form images are drawn from.
std::unique_ptr<SoftwareImage> ImageFromRgba(std::int32_t width, std::int32_t height, const unsigned char* rgba);
// True when an image of this size is within the limits.
bool ImageSizeAllowed(std::int64_t width, std::int64_t height);
// Which limit an image file exceeds ("it is 20000x20 pixels, over the limit of
// 16384 pixels on a side"), or "" when none that its header shows.
std::string ImageLimitProblem(const std::filesystem::path& path);
// "" when the file holds its image to the end as far as its format shows (a PNG
// ends with its IEND chunk, a JPEG with its end marker, a BMP is as long as its
// header says, a GIF ends with its trailer); else why not. Some decoders draw a
// cut-off file with its missing part in grey, so a file still being written is
// told apart here.
std::string ImageFileIncomplete(const std::filesystem::path& path);

// The platform's own PNG and JPEG decoders (libpng and libjpeg-turbo on Linux,
// GDI+ on Windows), held to the same limits as every image. Null on any fault.
std::unique_ptr<SoftwareImage> DecodePng(const unsigned char* data, std::size_t size);
std::unique_ptr<SoftwareImage> DecodeJpeg(const unsigned char* data, std::size_t size);

}  // namespace Quorvane
