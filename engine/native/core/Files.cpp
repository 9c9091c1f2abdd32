#include "core/Files.h"

#include <fstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace Quorvane {

FileHandle OpenFile(const std::filesystem::path& path, const char* mode) {
#if defined(_WIN32)
    const std::string_view narrow(mode);
    return FileHandle(_wfopen(path.c_str(), std::wstring(narrow.begin(), narrow.end()).c_str()));
#else
    return FileHandle(std::fopen(path.c_str(), mode));
#endif
}

FileHandle OpenFileUtf8(const std::string& utf8Path, const char* mode) {
#if defined(_WIN32)
    return OpenFile(std::filesystem::path(std::u8string(utf8Path.begin(), utf8Path.end())), mode);
#else
    return FileHandle(std::fopen(utf8Path.c_str(), mode));
#endif
}

std::string ReadTextFile(const std::filesystem::path& path, std::size_t maxBytes) {
    // Only a regular file is opened: a folder would read as empty, and a FIFO or
    // device could block the open or never end.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        const char* what = std::filesystem::is_directory(status) ? "it is a folder" : "it is not a regular file";
        throw std::runtime_error("Could not open file: " + PathToString(path) + " (" + what + ")");
    }
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file) {
        throw std::runtime_error("Could not open file: " + PathToString(path));
    }
    // Read in steps up to one byte past the limit, so a file that keeps growing
    // (or lies about its size) costs at most the limit.
    std::string text;
    char chunk[64 * 1024];
    while (text.size() <= maxBytes) {
        const std::size_t want = std::min(sizeof chunk, maxBytes + 1 - text.size());
        file.read(chunk, static_cast<std::streamsize>(want));
        const std::streamsize got = file.gcount();
        if (got <= 0) break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    if (text.size() > maxBytes) {
        throw std::runtime_error("Could not read file: " + PathToString(path) + " (larger than " +
                                 std::to_string(maxBytes) + " bytes)");
    }
    if (file.bad()) {
        throw std::runtime_error("Could not read file: " + PathToString(path));
    }
    return text;
}

bool FileExists(const std::filesystem::path& path) { return std::filesystem::exists(path); }

std::filesystem::path ResolvePath(const std::filesystem::path& base, const std::filesystem::path& path) {
    if (path.is_absolute()) {
        return std::filesystem::weakly_canonical(path);
    }
    return std::filesystem::weakly_canonical(base / path);
}

std::string PathToString(const std::filesystem::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace Quorvane
