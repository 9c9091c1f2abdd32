// Sound files as a crafted game folder would hold them: decoded whole from memory
// (as an effect) and read piece by piece from disk (as music or a long effect).
#include <fstream>

#include "audio/Sound.h"
#include "fuzz/FuzzSupport.h"

namespace {

// Small enough that a crafted file cannot make one run slow, large enough for the seeds.
constexpr std::size_t kDecodeLimit = 1u * 1024 * 1024;

void CheckFormat(int channels, int sampleRate) {
    FUZZ_CHECK(channels == 1 || channels == 2);
    FUZZ_CHECK(sampleRate >= 1000 && sampleRate <= 384000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QuorvaneFuzz::SilenceStdout();
    Quorvane::SoundData sound;
    const Quorvane::DecodeResult decoded = Quorvane::DecodeSound({data, size}, sound, kDecodeLimit);
    if (decoded) {
        CheckFormat(sound.channels, sound.sampleRate);
        FUZZ_CHECK(sound.samples.size() % static_cast<std::size_t>(sound.channels) == 0);
        FUZZ_CHECK(sound.samples.size() * sizeof(float) <= kDecodeLimit);
    } else {
        FUZZ_CHECK(!decoded.reason.empty());
        FUZZ_CHECK(sound.samples.size() * sizeof(float) <= kDecodeLimit);
    }

    static const std::filesystem::path path = QuorvaneFuzz::ScratchFolder() / "sound";
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::string fault;
    const std::unique_ptr<Quorvane::StreamDecoder> stream = Quorvane::OpenStream(path.string(), fault);
    if (!stream) {
        FUZZ_CHECK(!fault.empty());
        return 0;
    }
    CheckFormat(stream->Channels(), stream->SampleRate());
    // A bounded read: some blocks, back to the start, one more.
    static float block[1024 * 2];
    for (int i = 0; i < 16; ++i) {
        const int got = stream->Read(block, 1024);
        FUZZ_CHECK(got >= 0 && got <= 1024);
        if (got == 0) break;
    }
    if (stream->Rewind()) FUZZ_CHECK(stream->Read(block, 1024) <= 1024);
    return 0;
}
