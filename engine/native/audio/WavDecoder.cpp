/*
 * Parses a RIFF WAVE header and turns its integer or float samples into interleaved floats, where
 * full-scale integers span -1 to just under 1, either all at once from a buffer or a block at a
 * time from an open file. ParseWavHeader walks the chunks and fills a WavFormat with the sample
 * layout and where the data lies. DecodeWav and WavStream both hand that format to
 * ConvertWavSamples. DecodeWav checks the decoded size against a limit before it allocates.
 * WavStream counts the data bytes read so far, and Rewind resets that count along with the file
 * position.
 */
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <utility>

#include "audio/Sound.h"

namespace Quorvane {

namespace {

// Little-endian, as every RIFF field is: bytes 01 02 03 04 give 0x04030201.
std::uint32_t ReadU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t ReadU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

// Sets the reason and returns false, so each refusal in ParseWavHeader is a single return.
bool Fail(std::string& fault, const char* reason) {
    fault = reason;
    return false;
}

}  // namespace

// head may be only the file's first bytes, and fileSize is the whole file's length. Only the data
// chunk is bounded by fileSize, since its samples need not lie in head. On success, dataOffset is
// the data's offset from the file start and dataBytes is rounded down to whole frames.
bool ParseWavHeader(std::span<const std::uint8_t> head, std::size_t fileSize, WavFormat& format, std::string& fault) {
    // Cleared first, so a refused header leaves no fields from an earlier parse.
    format = WavFormat{};
    if (head.size() < 12 || std::memcmp(head.data(), "RIFF", 4) != 0 || std::memcmp(head.data() + 8, "WAVE", 4) != 0)
        return Fail(fault, "not a RIFF WAVE file");
    bool haveFormat = false;
    std::size_t at = 12;
    // Every step checks the room left before it reads, so a chunk size that lies
    // can only end the walk, never move it outside the buffer.
    while (head.size() - at >= 8) {
        const std::uint8_t* chunk = head.data() + at;
        const std::size_t size = ReadU32(chunk + 4);
        const std::size_t body = at + 8;
        // A later fmt chunk overwrites an earlier one, and the data chunk uses whichever was
        // parsed last.
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16 || head.size() - body < 16) return Fail(fault, "the fmt chunk is truncated");
            const std::uint8_t* f = head.data() + body;
            std::uint16_t tag = ReadU16(f);
            format.channels = ReadU16(f + 2);
            format.sampleRate = static_cast<int>(ReadU32(f + 4));
            const std::uint16_t blockAlign = ReadU16(f + 12);
            format.bitsPerSample = ReadU16(f + 14);
            // Here the encoding tag is read from offset 24 of the fmt body, so the chunk must
            // declare at least 40 bytes and have 26 of them readable.
            if (tag == kFormatExtensible) {
                if (size < 40 || head.size() - body < 26) return Fail(fault, "the fmt chunk is truncated");
                tag = ReadU16(f + 24);  // the first two bytes of the sub-format GUID
            }
            if (tag != kFormatPcm && tag != kFormatFloat) return Fail(fault, "unsupported sample encoding (not PCM or float)");
            format.isFloat = tag == kFormatFloat;
            if (format.channels != 1 && format.channels != 2) return Fail(fault, "only mono and stereo are supported");
            if (format.sampleRate < 1000 || format.sampleRate > 384000) return Fail(fault, "the sample rate is out of range");
            const int bits = format.bitsPerSample;
            const bool bitsOk = format.isFloat ? (bits == 32 || bits == 64) : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
            if (!bitsOk) return Fail(fault, "unsupported bits per sample");
            // blockAlign must equal the frame size BytesPerFrame gives, since every later frame
            // read uses that size.
            if (blockAlign != format.BytesPerFrame()) return Fail(fault, "the block size does not match the format");
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) return Fail(fault, "the data chunk comes before the fmt chunk");
            // Written as two tests so that body plus size cannot wrap. With fileSize 100 and body
            // 44, a size of 56 passes (44 is not above 44) and a size of 57 is refused.
            if (size > fileSize || body > fileSize - size) return Fail(fault, "the data chunk runs past the end of the file");
            format.dataOffset = body;
            // A trailing partial frame is dropped: 1003 data bytes at 4 bytes per frame keep 1000.
            format.dataBytes = size - size % static_cast<std::size_t>(format.BytesPerFrame());
            return true;
        }
        // Chunks are padded to an even length.
        const std::size_t next = size + (size & 1);
        // A chunk that runs past head ends the walk, and the result is reported below as a missing
        // chunk.
        if (next > head.size() - body) break;
        at = body + next;
    }
    return Fail(fault, haveFormat ? "no data chunk" : "no fmt chunk");
}

// Writes frames times channels floats to out, which must hold that many. data must hold as many
// whole frames of the format.
void ConvertWavSamples(const WavFormat& format, const std::uint8_t* data, std::size_t frames, float* out) {
    const std::size_t count = frames * static_cast<std::size_t>(format.channels);
    switch (format.bitsPerSample) {
    case 8:
        // Unsigned, with 128 as silence: 0 gives -1.0 and 255 gives 0.9921875.
        for (std::size_t i = 0; i < count; ++i) out[i] = (static_cast<float>(data[i]) - 128.0f) / 128.0f;
        break;
    case 16:
        for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<float>(static_cast<std::int16_t>(ReadU16(data + 2 * i))) / 32768.0f;
        break;
    case 24:
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* p = data + 3 * i;
            // The three bytes go to the top of a 32-bit word and are shifted back right by 8 as a
            // signed value, which spreads the sign bit. Bytes 00 00 80 give -8388608, which is
            // -1.0.
            const std::int32_t value = static_cast<std::int32_t>((static_cast<std::uint32_t>(p[0]) << 8) |
                                                                 (static_cast<std::uint32_t>(p[1]) << 16) |
                                                                 (static_cast<std::uint32_t>(p[2]) << 24)) >> 8;
            out[i] = static_cast<float>(value) / 8388608.0f;
        }
        break;
    case 32:
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t bits = ReadU32(data + 4 * i);
            if (format.isFloat) {
                float value;
                std::memcpy(&value, &bits, 4);
                out[i] = value == value ? value : 0.0f;  // NaN would poison the whole mix
            } else {
                // Divided in double, since a float cannot hold every 32-bit value exactly;
                // -2147483648 gives -1.0.
                out[i] = static_cast<float>(static_cast<double>(static_cast<std::int32_t>(bits)) / 2147483648.0);
            }
        }
        break;
    case 64:
        for (std::size_t i = 0; i < count; ++i) {
            double value;
            std::memcpy(&value, data + 8 * i, 8);
            out[i] = value == value ? static_cast<float>(value) : 0.0f;
        }
        break;
    default:
        // ParseWavHeader admits no other width, and any other one would give silence here.
        std::memset(out, 0, count * sizeof(float));
    }
}

// Decodes a whole WAV held in bytes, so the data chunk must lie within bytes. On a refusal, sound
// is left as it was; it is filled only after the size check passes.
DecodeResult DecodeWav(std::span<const std::uint8_t> bytes, SoundData& sound, std::size_t maxDecodedBytes) {
    WavFormat format;
    DecodeResult result;
    if (!ParseWavHeader(bytes, bytes.size(), format, result.reason)) {
        result.fault = SoundFault::Unreadable;
        return result;
    }
    const std::size_t frames = format.dataBytes / static_cast<std::size_t>(format.BytesPerFrame());
    const std::size_t samples = frames * static_cast<std::size_t>(format.channels);
    // The limit is in bytes of decoded floats: a maxDecodedBytes of 64 MiB allows 16777216
    // samples, about 174 seconds of 48 kHz stereo.
    if (samples > maxDecodedBytes / sizeof(float)) {
        result.fault = SoundFault::TooLong;
        result.reason = "too long to keep decoded";
        return result;
    }
    sound.channels = format.channels;
    sound.sampleRate = format.sampleRate;
    // Sized first, because the conversion writes into it in place.
    sound.samples.assign(samples, 0.0f);
    ConvertWavSamples(format, bytes.data() + format.dataOffset, frames, sound.samples.data());
    return result;
}

namespace {

// Reads the data chunk straight from the file, converting one block at a time through the fixed
// raw buffer.
class WavStream final : public StreamDecoder {
public:
    WavStream(FileHandle file, const WavFormat& format) : file(std::move(file)), format(format) {
        channels = format.channels;
        sampleRate = format.sampleRate;
        // The header read in OpenWavStream left the file position past the header, so the
        // constructor seeks to the data start.
        Rewind();
    }

    // Returns the frames written to out, at most frames. It returns fewer near the end of the data
    // or when raw holds less, and 0 once dataBytes have all been read or fread yields nothing.
    int Read(float* out, int frames) override {
        const std::size_t frameBytes = static_cast<std::size_t>(format.BytesPerFrame());
        const std::size_t left = (format.dataBytes - consumed) / frameBytes;
        std::size_t want = std::min<std::size_t>(static_cast<std::size_t>(frames), left);
        // raw caps one call: at 4 bytes per frame (16-bit stereo), 32768 bytes give 8192 frames.
        want = std::min<std::size_t>(want, sizeof raw / frameBytes);
        if (want == 0) return 0;
        // fread counts whole frames, so a short read at the end of the file drops any partial
        // frame and consumed stays a multiple of the frame size.
        const std::size_t got = std::fread(raw, frameBytes, want, file.get());
        consumed += got * frameBytes;
        ConvertWavSamples(format, raw, got, out);
        return static_cast<int>(got);
    }
    bool Rewind() override {
        consumed = 0;
        return std::fseek(file.get(), static_cast<long>(format.dataOffset), SEEK_SET) == 0;
    }

private:
    FileHandle file;
    WavFormat format;
    // Bytes of the data chunk read since the last Rewind. This count keeps Read within dataBytes
    // even when the file goes on past the data chunk.
    std::size_t consumed = 0;
    std::uint8_t raw[32768];
};

}  // namespace

// Only the first 4096 bytes are parsed, so the data chunk header must start within them. The real
// size lets the data itself run past them.
std::unique_ptr<StreamDecoder> OpenWavStream(FileHandle file, std::uint64_t size, std::string& fault) {
    std::uint8_t head[4096];
    const std::size_t got = std::fread(head, 1, sizeof head, file.get());
    WavFormat format;
    if (!ParseWavHeader(std::span<const std::uint8_t>(head, got), static_cast<std::size_t>(size), format, fault))
        return nullptr;
    return std::make_unique<WavStream>(std::move(file), format);
}

}  // namespace Quorvane
