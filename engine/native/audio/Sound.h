#pragma once
// Decoded sounds and music streams: the formats this runtime plays and how a file
// becomes one. Includes core only.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/Files.h"

namespace Quorvane {

// The mixer's output format, fixed so that one mix path serves every device.
inline constexpr int kMixRate = 48000;
inline constexpr int kMixChannels = 2;

// A decoded sound effect: interleaved float samples at the file's own rate.
struct SoundData {
    int channels = 0;   // 1 or 2
    int sampleRate = 0;
    std::vector<float> samples;
    std::size_t Frames() const { return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0; }
};

// A sound effect is read whole and kept decoded; a file past this size is refused
// before it is read.
inline constexpr std::uint64_t kMaxSoundFileBytes = 64ull * 1024 * 1024;
// Music (and a long effect) is streamed, so only positions must fit: 2 GiB keeps
// every offset within the C library's long on each platform.
inline constexpr std::uint64_t kMaxStreamFileBytes = 0x7FFFFFFFull;
// What one effect may take decoded (87 s of 48 kHz stereo): a longer one is
// streamed from disk like music instead of being held in memory.
inline constexpr std::size_t kMaxDecodedSoundBytes = 32u * 1024 * 1024;

// Why a decode gave no samples.
enum class SoundFault {
    None,
    Unreadable,  // not a sound this runtime plays, or damaged
    TooLong,     // decoded, it would take more than the limit: stream it instead
};

// Decodes a whole WAV or Ogg Vorbis file held in memory (sniffed by its first bytes).
// False with a one-line reason when the bytes are not a sound this runtime plays,
// or when the samples would take more than maxDecodedBytes (judged from the sizes
// the file declares, before anything is allocated); nothing is ever read outside bytes.
struct DecodeResult {
    SoundFault fault = SoundFault::None;
    std::string reason;
    explicit operator bool() const { return fault == SoundFault::None; }
};
DecodeResult DecodeSound(std::span<const std::uint8_t> bytes, SoundData& sound,
                         std::size_t maxDecodedBytes = kMaxDecodedSoundBytes);
DecodeResult DecodeWav(std::span<const std::uint8_t> bytes, SoundData& sound, std::size_t maxDecodedBytes);
DecodeResult DecodeVorbis(std::span<const std::uint8_t> bytes, SoundData& sound, std::size_t maxDecodedBytes);
// Reads (a regular file only, never waiting on a FIFO or device, at most
// kMaxSoundFileBytes) and decodes a file; the reason names what went wrong (not the path).
DecodeResult LoadSoundFile(const std::string& path, SoundData& sound,
                           std::size_t maxDecodedBytes = kMaxDecodedSoundBytes);

// Music is read from disk piece by piece, never decoded whole.
class StreamDecoder {
public:
    virtual ~StreamDecoder() = default;
    int Channels() const { return channels; }
    int SampleRate() const { return sampleRate; }
    // Up to frames interleaved frames into out; 0 at the end (or on a read fault).
    virtual int Read(float* out, int frames) = 0;
    // Back to the first frame; false when the file cannot seek.
    virtual bool Rewind() = 0;

protected:
    int channels = 0;
    int sampleRate = 0;
};

// Opens a WAV or Ogg Vorbis file for streaming (a regular file, at most
// kMaxStreamFileBytes); null with a reason on failure.
std::unique_ptr<StreamDecoder> OpenStream(const std::string& path, std::string& fault);
// The decoders behind the format choice in SoundFile.cpp; neither knows the other.
// Each takes an open file positioned at its start (and keeps it when it succeeds);
// size is the file's length.
std::unique_ptr<StreamDecoder> OpenVorbisStream(FileHandle file, std::uint64_t size, std::string& fault);
std::unique_ptr<StreamDecoder> OpenWavStream(FileHandle file, std::uint64_t size, std::string& fault);

// The layout of a WAV file's samples, as its header states it.
struct WavFormat {
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    bool isFloat = false;
    std::size_t dataOffset = 0;  // from the start of the file
    std::size_t dataBytes = 0;   // whole frames only
    int BytesPerFrame() const { return channels * (bitsPerSample / 8); }
};
// Parses the RIFF header of a WAV file from its first bytes (the whole file or just
// its head); fileSize is the whole file's length, to catch a data chunk that claims
// more than the file holds.
bool ParseWavHeader(std::span<const std::uint8_t> head, std::size_t fileSize, WavFormat& format, std::string& fault);
// Converts frames of the format's samples to floats in [-1, 1].
void ConvertWavSamples(const WavFormat& format, const std::uint8_t* data, std::size_t frames, float* out);

}  // namespace Quorvane
