// stb_vorbis is compiled here, once, with its warnings off (see CMakeLists.txt).
#include <climits>
#include <cstdio>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "audio/OggCheck.h"
#include "audio/Sound.h"
#include "core/Files.h"

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

namespace Quorvane {
namespace {

// Files with more channels are rare in games; they are refused rather than guessed at.
bool CheckInfo(const stb_vorbis_info& info, std::string& fault) {
    if (info.channels != 1 && info.channels != 2) {
        fault = "only mono and stereo are supported";
        return false;
    }
    if (info.sample_rate < 1000 || info.sample_rate > 384000) {
        fault = "the sample rate is out of range";
        return false;
    }
    return true;
}

// stb_vorbis takes all its memory from one block of ours: a crafted setup header
// cannot make it allocate more than the block, and what its error paths forget to
// free (they do, for codebooks that fail half-way) goes with the block.
class VorbisArena {
public:
    // Opens with a block big enough for common files, then once more with a larger
    // one if the stream needs it; open(alloc, error) is stb_vorbis's opener.
    template <typename Open>
    stb_vorbis* OpenWith(Open open, std::string& fault) {
        for (const std::size_t size : {kFirstBytes, kLargestBytes}) {
            bytes = std::make_unique<char[]>(size);
            stb_vorbis_alloc alloc{bytes.get(), static_cast<int>(size)};
            int error = 0;
            if (stb_vorbis* vorbis = open(&alloc, error)) return vorbis;
            if (error != VORBIS_outofmem) break;
            if (size == kLargestBytes) {
                fault = "the Vorbis setup header needs more than 8 MiB";
                return nullptr;
            }
        }
        fault = "not a readable Ogg Vorbis stream";
        return nullptr;
    }

private:
    // What libvorbis writes needs about 0.2 MiB (stereo, 48 kHz).
    static constexpr std::size_t kFirstBytes = 1u << 20;
    static constexpr std::size_t kLargestBytes = 8u << 20;
    std::unique_ptr<char[]> bytes;
};

class VorbisStream final : public StreamDecoder {
public:
    VorbisStream(FileHandle file, stb_vorbis* vorbis, VorbisArena arena, const stb_vorbis_info& info)
        : file(std::move(file)), vorbis(vorbis), arena(std::move(arena)) {
        channels = info.channels;
        sampleRate = static_cast<int>(info.sample_rate);
    }
    ~VorbisStream() override { stb_vorbis_close(vorbis); }
    int Read(float* out, int frames) override {
        return stb_vorbis_get_samples_float_interleaved(vorbis, channels, out, frames * channels);
    }
    bool Rewind() override { return stb_vorbis_seek_start(vorbis) != 0; }

private:
    // Declared first so that it is closed last, after the decoder that reads it.
    FileHandle file;
    stb_vorbis* vorbis;
    VorbisArena arena;
};

}  // namespace

DecodeResult DecodeVorbis(std::span<const std::uint8_t> bytes, SoundData& sound, std::size_t maxDecodedBytes) {
    DecodeResult result;
    const auto fail = [&result](SoundFault fault, std::string reason) {
        result.fault = fault;
        result.reason = std::move(reason);
        return result;
    };
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return fail(SoundFault::Unreadable, "the file is too large");
    if (CheckVorbisHeaders(bytes, true, result.reason) != OggHeadCheck::Ok) return fail(SoundFault::Unreadable, result.reason);
    VorbisArena arena;
    stb_vorbis* vorbis = arena.OpenWith(
        [&bytes](const stb_vorbis_alloc* alloc, int& error) {
            return stb_vorbis_open_memory(bytes.data(), static_cast<int>(bytes.size()), &error, alloc);
        },
        result.reason);
    if (!vorbis) return fail(SoundFault::Unreadable, result.reason);
    const stb_vorbis_info info = stb_vorbis_get_info(vorbis);
    if (!CheckInfo(info, result.reason)) {
        stb_vorbis_close(vorbis);
        return fail(SoundFault::Unreadable, result.reason);
    }
    const std::size_t maxSamples = maxDecodedBytes / sizeof(float);
    // The length the last page declares is judged before any sample is kept; the
    // decode still stops at the limit, since a page may lie about its position.
    const std::size_t declared = static_cast<std::size_t>(stb_vorbis_stream_length_in_samples(vorbis)) * info.channels;
    if (declared > maxSamples) {
        stb_vorbis_close(vorbis);
        return fail(SoundFault::TooLong, "too long to keep decoded");
    }
    sound.channels = info.channels;
    sound.sampleRate = static_cast<int>(info.sample_rate);
    sound.samples.reserve(declared);
    float block[4096];
    const int framesPerBlock = static_cast<int>(sizeof block / sizeof block[0]) / info.channels;
    int got;
    while ((got = stb_vorbis_get_samples_float_interleaved(vorbis, info.channels, block, framesPerBlock * info.channels)) > 0) {
        if (sound.samples.size() + static_cast<std::size_t>(got * info.channels) > maxSamples) {
            stb_vorbis_close(vorbis);
            sound = SoundData{};
            return fail(SoundFault::TooLong, "too long to keep decoded");
        }
        sound.samples.insert(sound.samples.end(), block, block + got * info.channels);
    }
    stb_vorbis_close(vorbis);
    return result;
}

std::unique_ptr<StreamDecoder> OpenVorbisStream(FileHandle file, std::uint64_t size, std::string& fault) {
    // The headers are checked on the file's first bytes, read in growing steps until
    // the comment header is whole (it may carry cover art).
    constexpr std::size_t kMaxHeadBytes = 16u * 1024 * 1024;
    std::vector<std::uint8_t> head;
    OggHeadCheck checked = OggHeadCheck::NeedMore;
    for (std::size_t want = 64 * 1024; checked == OggHeadCheck::NeedMore; want *= 2) {
        if (head.size() >= kMaxHeadBytes) {
            fault = "the Vorbis comment header is larger than 16 MiB";
            return nullptr;
        }
        const std::size_t had = head.size();
        head.resize(std::min(want, kMaxHeadBytes));
        const std::size_t got = std::fread(head.data() + had, 1, head.size() - had, file.get());
        head.resize(had + got);
        checked = CheckVorbisHeaders(head, head.size() >= size || got == 0, fault);
    }
    if (checked != OggHeadCheck::Ok) return nullptr;
    // The file stays ours (stb_vorbis does not close it), so a second try can read it again.
    VorbisArena arena;
    stb_vorbis* vorbis = arena.OpenWith(
        [&file](const stb_vorbis_alloc* alloc, int& error) {
            if (std::fseek(file.get(), 0, SEEK_SET) != 0) return static_cast<stb_vorbis*>(nullptr);
            return stb_vorbis_open_file(file.get(), 0, &error, alloc);
        },
        fault);
    if (!vorbis) return nullptr;
    const stb_vorbis_info info = stb_vorbis_get_info(vorbis);
    if (!CheckInfo(info, fault)) {
        stb_vorbis_close(vorbis);
        return nullptr;
    }
    return std::make_unique<VorbisStream>(std::move(file), vorbis, std::move(arena), info);
}

}  // namespace Quorvane

#undef STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>
