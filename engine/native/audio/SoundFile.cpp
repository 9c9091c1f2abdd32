// Which decoder a sound file goes to, and how its bytes are fetched.
#include <cstring>
#include <vector>

#include "audio/Sound.h"
#include "platform/RegularFile.h"

namespace Quorvane {

std::filesystem::path SoundPath(const std::string& utf8Path) {
    return std::filesystem::path(std::u8string(utf8Path.begin(), utf8Path.end()));
}

DecodeResult DecodeSound(std::span<const std::uint8_t> bytes, SoundData& sound, std::size_t maxDecodedBytes) {
    sound = SoundData{};
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "RIFF", 4) == 0) return DecodeWav(bytes, sound, maxDecodedBytes);
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "OggS", 4) == 0) return DecodeVorbis(bytes, sound, maxDecodedBytes);
    return DecodeResult{SoundFault::Unreadable, "not a WAV or Ogg Vorbis file"};
}

DecodeResult LoadSoundFile(const std::string& path, SoundData& sound, std::size_t maxDecodedBytes) {
    DecodeResult result;
    std::uint64_t size = 0;
    std::FILE* file = OpenRegularFile(SoundPath(path), kMaxSoundFileBytes, size, result.reason);
    if (!file) {
        result.fault = SoundFault::Unreadable;
        return result;
    }
    // The size was known at the open; a file that grows since is cut there.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    const std::size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), file);
    const bool readFault = std::ferror(file) != 0;
    std::fclose(file);
    if (readFault) return DecodeResult{SoundFault::Unreadable, "the file could not be read"};
    bytes.resize(got);
    return DecodeSound(bytes, sound, maxDecodedBytes);
}

std::unique_ptr<StreamDecoder> OpenStream(const std::string& path, std::string& fault) {
    std::uint64_t size = 0;
    std::FILE* file = OpenRegularFile(SoundPath(path), kMaxStreamFileBytes, size, fault);
    if (!file) return nullptr;
    char magic[4] = {};
    const bool sniffed = std::fread(magic, 1, 4, file) == 4 && std::fseek(file, 0, SEEK_SET) == 0;
    if (sniffed && std::memcmp(magic, "OggS", 4) == 0) return OpenVorbisStream(file, size, fault);
    if (sniffed && std::memcmp(magic, "RIFF", 4) == 0) return OpenWavStream(file, size, fault);
    fault = "not a WAV or Ogg Vorbis file";
    std::fclose(file);
    return nullptr;
}

}  // namespace Quorvane
