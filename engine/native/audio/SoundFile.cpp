// The sound-format choice: a file is sniffed by its first bytes and handed to the
// decoder of its format, so the WAV and Vorbis decoders never call each other.
#include <cstring>
#include <utility>
#include <vector>

#include "audio/Sound.h"
#include "core/Files.h"

namespace Quorvane {

DecodeResult DecodeSound(std::span<const std::uint8_t> bytes, SoundData& sound, std::size_t maxDecodedBytes) {
    sound = SoundData{};
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "RIFF", 4) == 0) return DecodeWav(bytes, sound, maxDecodedBytes);
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "OggS", 4) == 0) return DecodeVorbis(bytes, sound, maxDecodedBytes);
    return DecodeResult{SoundFault::Unreadable, "not a WAV or Ogg Vorbis file"};
}

DecodeResult LoadSoundFile(const std::string& path, SoundData& sound, std::size_t maxDecodedBytes) {
    DecodeResult result;
    std::uint64_t size = 0;
    const FileHandle file = OpenRegularFile(PathFromUtf8(path), kMaxSoundFileBytes, result.reason, &size);
    if (!file) {
        result.fault = SoundFault::Unreadable;
        return result;
    }
    // The size was known at the open; a file that grows since is cut there.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    const std::size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), file.get());
    if (std::ferror(file.get()) != 0) return DecodeResult{SoundFault::Unreadable, "the file could not be read"};
    bytes.resize(got);
    return DecodeSound(bytes, sound, maxDecodedBytes);
}

std::unique_ptr<StreamDecoder> OpenStream(const std::string& path, std::string& fault) {
    std::uint64_t size = 0;
    FileHandle file = OpenRegularFile(PathFromUtf8(path), kMaxStreamFileBytes, fault, &size);
    if (!file) return nullptr;
    char magic[4] = {};
    const bool sniffed = std::fread(magic, 1, 4, file.get()) == 4 && std::fseek(file.get(), 0, SEEK_SET) == 0;
    if (sniffed && std::memcmp(magic, "OggS", 4) == 0) return OpenVorbisStream(std::move(file), size, fault);
    if (sniffed && std::memcmp(magic, "RIFF", 4) == 0) return OpenWavStream(std::move(file), size, fault);
    fault = "not a WAV or Ogg Vorbis file";
    return nullptr;
}

}  // namespace Quorvane
