// The sound-format choice: a file is sniffed by its first bytes and handed to the
// decoder of its format, so the WAV and Vorbis decoders never call each other.
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "audio/Sound.h"
#include "core/Files.h"

namespace Quorvane {

bool DecodeSound(std::span<const std::uint8_t> bytes, SoundData& sound, std::string& fault) {
    sound = SoundData{};
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "RIFF", 4) == 0) return DecodeWav(bytes, sound, fault);
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "OggS", 4) == 0) return DecodeVorbis(bytes, sound, fault);
    fault = "not a WAV or Ogg Vorbis file";
    return false;
}

bool LoadSoundFile(const std::string& path, SoundData& sound, std::string& fault) {
    const FileHandle file = OpenFileUtf8(path, "rb");
    if (!file) {
        fault = "the file could not be opened";
        return false;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t block[65536];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, file.get())) > 0) bytes.insert(bytes.end(), block, block + got);
    if (std::ferror(file.get()) != 0) {
        fault = "the file could not be read";
        return false;
    }
    return DecodeSound(bytes, sound, fault);
}

std::unique_ptr<StreamDecoder> OpenStream(const std::string& path, std::string& fault) {
    FileHandle file = OpenFileUtf8(path, "rb");
    if (!file) {
        fault = "the file could not be opened";
        return nullptr;
    }
    std::uint8_t head[4096];
    const std::size_t got = std::fread(head, 1, sizeof head, file.get());
    std::fseek(file.get(), 0, SEEK_END);
    const long size = std::ftell(file.get());
    if (got >= 4 && std::memcmp(head, "OggS", 4) == 0) {
        file.reset();
        return OpenVorbisStream(path, fault);
    }
    if (got < 4 || std::memcmp(head, "RIFF", 4) != 0) {
        fault = "not a WAV or Ogg Vorbis file";
        return nullptr;
    }
    return OpenWavStream(std::move(file), std::span<const std::uint8_t>(head, got),
                         size < 0 ? 0 : static_cast<std::size_t>(size), fault);
}

}  // namespace Quorvane
