/*
 * Covers the file side of images. It reads an image's claimed size from its header without
 * decoding, checks it against the side, pixel and file-size limits, and words which limit is
 * exceeded. It turns straight RGBA into premultiplied pixels, reads and decodes whole files, and
 * writes a frame's pixels out as an RGB PNG. It also checks whether a file ends the way its format
 * requires. ImageLimitProblem feeds at most the first 64 KiB of a file to HeaderSize, which
 * handles PNG and JPEG itself and leaves other formats to stb_image.
 */
#include <algorithm>
#include <initializer_list>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include <fstream>
#include <stb_image.h>
#include <stb_image_write.h>

#include "core/Files.h"
#include "core/Log.h"
#include "render/codecs/ImageCodecs.h"
#include "render/software/SoftwareCanvas.h"

namespace Quorvane {
namespace {

// Write callback for stbi_write_png_to_func; context is the FILE* opened in WritePng. A short
// write is not reported here but shows up in the ferror check afterwards.
void WriteToFile(void* context, void* data, int size) {
    std::fwrite(data, 1, static_cast<std::size_t>(size), static_cast<std::FILE*>(context));
}

// Reads count bytes most significant first: 0x00 0x00 0x01 0x2C gives 300.
std::uint32_t BigEndian(const unsigned char* bytes, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
    return value;
}

// The size an image's header claims, without decoding: PNG's IHDR chunk, a
// JPEG's frame header, and stb_image's own reading of the other formats.
bool HeaderSize(const unsigned char* data, std::size_t size, std::int64_t& width, std::int64_t& height) {
    // A PNG has an 8-byte signature, then the first chunk's 4-byte length and its type "IHDR" at
    // offset 12. Width follows at 16 and height at 20, hence the 24-byte minimum.
    if (size >= 24 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0 && std::memcmp(data + 12, "IHDR", 4) == 0) {
        width = BigEndian(data + 16, 4);
        height = BigEndian(data + 20, 4);
        return true;
    }
    // Walks the JPEG's segments. The loop needs at + 9 bytes, so a frame header's height and width
    // at at + 5 through at + 8 are always within the data.
    if (size >= 4 && data[0] == 0xFF && data[1] == 0xD8) {
        // Segments from the start of image on; a start-of-frame marker (C0 to
        // CF but for C4, C8 and CC) holds the height, then the width.
        for (std::size_t at = 2; at + 9 <= size;) {
            // Anything other than a marker byte where a segment should start ends the search with
            // no size.
            if (data[at] != 0xFF) return false;
            const unsigned char marker = data[at + 1];
            // A repeated 0xFF is fill before a marker and is skipped one byte at a time.
            if (marker == 0xFF) {
                ++at;
                continue;
            }
            // After the marker come a 2-byte length and a 1-byte precision, so height sits at at +
            // 5 and width at at + 7.
            if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
                height = BigEndian(data + at + 5, 2);
                width = BigEndian(data + at + 7, 2);
                return true;
            }
            // The length counts itself but not the marker: a segment at 2 with length 16 puts the
            // next one at 20.
            at += 2 + BigEndian(data + at + 2, 2);
        }
        return false;
    }
    // The int cast holds because the only caller passes at most 64 KiB.
    int w = 0, h = 0, channels = 0;
    if (stbi_info_from_memory(data, static_cast<int>(size), &w, &h, &channels) == 0) return false;
    width = w;
    height = h;
    return true;
}

}  // namespace

bool ImageSizeAllowed(std::int64_t width, std::int64_t height) {
    // Sides are checked before their product, so the 64-bit multiply stays small. For example,
    // 4096x4096 is allowed, while 8192x4097 fails on the total, 16385x1 fails on a side, and zero
    // or negative sides are refused.
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide && width * height <= kMaxImagePixels;
}

std::string ImageLimitProblem(const std::filesystem::path& path) {
    std::error_code error;
    // Only a regular file is read: opening a FIFO would wait for a writer.
    if (!std::filesystem::is_regular_file(path, error)) return {};
    // If the size cannot be read, the file-size check is skipped and the header is still examined.
    const auto fileSize = std::filesystem::file_size(path, error);
    if (!error && fileSize > kMaxImageFileBytes) {
        return "the file is " + std::to_string(fileSize) + " bytes, over the limit of " + std::to_string(kMaxImageFileBytes) +
               " bytes for an image file";
    }
    // The header holds the size; 64 KiB reaches it in any PNG, BMP, GIF or TGA
    // and in all but odd JPEGs (whose frame header may follow a large thumbnail).
    std::ifstream file(path, std::ios::binary);
    std::string head(64 * 1024, '\0');
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    // gcount trims the buffer to what was actually read, so a small file is not padded with zeros
    // that HeaderSize would parse.
    head.resize(static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    std::int64_t width = 0, height = 0;
    // An unreadable header means no limit can be named, so the answer is empty.
    if (!HeaderSize(reinterpret_cast<const unsigned char*>(head.data()), head.size(), width, height)) return {};
    const std::string size = std::to_string(width) + "x" + std::to_string(height) + " pixels";
    // Sides are tested first, so 20000x20, only 400000 pixels in all, is reported for its side.
    if (width > kMaxImageSide || height > kMaxImageSide) {
        return "it is " + size + ", over the limit of " + std::to_string(kMaxImageSide) + " pixels on a side";
    }
    // For example, 5000x5000 passes the side test, but its 25000000 pixels exceed the 16777216
    // total.
    if (width * height > kMaxImagePixels) {
        return "it is " + size + ", over the limit of " + std::to_string(kMaxImagePixels) + " pixels (4096x4096) in all";
    }
    return {};
}

// Packs each texel as A, R, G, B from the high byte down, with colour scaled by alpha and rounded:
// c = 200 and a = 128 give (25600 + 127) / 255 = 100. rgba must hold width * height * 4 bytes.
std::unique_ptr<SoftwareImage> ImageFromRgba(std::int32_t width, std::int32_t height, const unsigned char* rgba) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    const unsigned char* texel = rgba;
    for (std::uint32_t& pixel : pixels) {
        const std::uint32_t a = texel[3];
        const auto premultiply = [a](std::uint32_t c) { return (c * a + 127u) / 255u; };
        pixel = (a << 24) | (premultiply(texel[0]) << 16) | (premultiply(texel[1]) << 8) | premultiply(texel[2]);
        texel += 4;
    }
    return std::make_unique<SoftwareImage>(width, height, std::move(pixels));
}

std::unique_ptr<SoftwareImage> DecodeImageFile(const std::filesystem::path& path) {
    std::string bytes;
    try {
        // Regular files only, and no more than an image file can sensibly be.
        bytes = ReadTextFile(path, kMaxImageFileBytes);
    } catch (const std::exception&) {
        return nullptr;
    }
    return DecodeImageBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Alpha is dropped: R, G and B are taken from bits 16, 8 and 0 of each pixel. Rows are stride
// pixels apart, and the PNG is written with 3 channels.
bool WritePng(const std::filesystem::path& path, const PixelView& view) {
    if (view.pixels == nullptr || view.width <= 0 || view.height <= 0) return false;
    std::vector<unsigned char> rgb(static_cast<std::size_t>(view.width) * view.height * 3);
    unsigned char* out = rgb.data();
    for (std::int32_t y = 0; y < view.height; ++y) {
        const std::uint32_t* row = view.pixels + static_cast<std::size_t>(y) * view.stride;
        for (std::int32_t x = 0; x < view.width; ++x) {
            *out++ = static_cast<unsigned char>(row[x] >> 16);
            *out++ = static_cast<unsigned char>(row[x] >> 8);
            *out++ = static_cast<unsigned char>(row[x]);
        }
    }
    const FileHandle file = OpenFile(path, "wb");
    if (!file) return false;
    const bool encoded = stbi_write_png_to_func(WriteToFile, file.get(), view.width, view.height, 3, rgb.data(), view.width * 3) != 0;
    // The flush and error checks catch write failures the callback could not report.
    return encoded && std::fflush(file.get()) == 0 && std::ferror(file.get()) == 0;
}

// Reads the first 8 bytes and up to the last 16, then tests the format the head shows. A format it
// does not recognise counts as complete.
std::string ImageFileIncomplete(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return "it is not a file";
    const auto fileSize = std::filesystem::file_size(path, error);
    if (error) return "it could not be read";
    std::ifstream file(path, std::ios::binary);
    unsigned char head[8] = {};
    file.read(reinterpret_cast<char*>(head), sizeof head);
    // The end of the file, where PNG and JPEG put their closing marks.
    unsigned char tail[16] = {};
    // A file under 16 bytes is read whole as its tail, from offset 0.
    const std::size_t tailSize = static_cast<std::size_t>(std::min<std::uintmax_t>(fileSize, sizeof tail));
    file.seekg(static_cast<std::streamoff>(fileSize - tailSize));
    file.read(reinterpret_cast<char*>(tail), static_cast<std::streamsize>(tailSize));
    // A file under 8 bytes fails the head read; the failure carries through the seek, so such a
    // file is reported as unreadable.
    if (!file) return "it could not be read";
    const auto tailHas = [&](std::initializer_list<unsigned char> mark) {
        return std::search(tail, tail + tailSize, mark.begin(), mark.end()) != tail + tailSize;
    };
    if (fileSize >= 8 && head[0] == 0x89 && head[1] == 'P' && head[2] == 'N' && head[3] == 'G') {
        // The IEND chunk type and its fixed CRC may sit anywhere in the last 16 bytes.
        return tailHas({'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}) ? "" : "the PNG file ends before its IEND chunk";
    }
    if (fileSize >= 2 && head[0] == 0xFF && head[1] == 0xD8) {
        return tailHas({0xFF, 0xD9}) ? "" : "the JPEG file ends before its end marker";
    }
    if (fileSize >= 6 && head[0] == 'B' && head[1] == 'M') {
        // The size field is little-endian in bytes 2 to 5: 0x36 0x10 0x0E 0x00 declares 921654
        // bytes. A longer file passes.
        const std::uint32_t declared = head[2] | (head[3] << 8) | (head[4] << 16) | (std::uint32_t{head[5]} << 24);
        return fileSize >= declared ? "" : "the BMP file is shorter than its header says";
    }
    if (fileSize >= 6 && head[0] == 'G' && head[1] == 'I' && head[2] == 'F') {
        // tailSize is at least 6 here, so the last byte exists, and it must be the trailer 0x3B.
        return tail[tailSize - 1] == 0x3B ? "" : "the GIF file ends before its trailer";
    }
    return {};
}

}  // namespace Quorvane
