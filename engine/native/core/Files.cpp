/*
 * Opens and reads files by path the same way on Windows (wide names) and elsewhere (UTF-8 bytes).
 * Anything but a regular file within a size limit is refused, and output files are finished by
 * moving a temporary onto the final name. OpenRegularFile returns an open handle whose type and
 * size were checked. ReadTextFile reads a whole text file in its own bounded loop.
 * TemporaryPathFor and FinishTemporaryFile share the one temporary name that a writer must use
 * between the two calls.
 */
#include "core/Files.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace Quorvane {

FileHandle OpenFile(const std::filesystem::path& path, const char* mode) {
#if defined(_WIN32)
    const std::string_view narrow(mode);
    // The mode is widened one char at a time, which holds for ASCII modes such as "rb" and "wb".
    return FileHandle(_wfopen(path.c_str(), std::wstring(narrow.begin(), narrow.end()).c_str()));
#else
    return FileHandle(std::fopen(path.c_str(), mode));
#endif
}

FileHandle OpenFileUtf8(const std::string& utf8Path, const char* mode) {
#if defined(_WIN32)
    return OpenFile(PathFromUtf8(utf8Path), mode);
#else
    // Elsewhere, the UTF-8 bytes go to fopen unchanged.
    return FileHandle(std::fopen(utf8Path.c_str(), mode));
#endif
}

std::filesystem::path PathFromUtf8(const std::string& utf8Path) {
    // Built from a u8string, so the bytes are taken as UTF-8 rather than in the platform's narrow
    // encoding.
    return std::filesystem::path(std::u8string(utf8Path.begin(), utf8Path.end()));
}

FileHandle OpenRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes, std::string& reason,
                           std::uint64_t* size) {
    // True only for a regular file within maxBytes. Otherwise it sets reason, testing for a folder
    // first, then any other type, then the size.
    const auto describe = [&](bool directory, bool regular, std::uint64_t bytes) {
        if (directory) reason = "it is a folder";
        else if (!regular) reason = "it is not a regular file";
        else if (bytes > maxBytes) reason = "larger than " + std::to_string(maxBytes) + " bytes";
        else return true;
        return false;
    };
#if defined(_WIN32)
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) {
        reason = "it does not exist";
        return nullptr;
    }
    // A non-regular entry gets length 0, and describe refuses it by type before the size matters.
    const std::uint64_t length = std::filesystem::is_regular_file(status) ? std::filesystem::file_size(path, error) : 0;
    if (!describe(std::filesystem::is_directory(status), std::filesystem::is_regular_file(status), length)) return nullptr;
    // The file is opened by name after the checks above.
    FileHandle file(_wfopen(path.c_str(), L"rb"));
    if (!file) reason = std::strerror(errno);
    else if (size) *size = length;
    return file;
#else
    // Without O_NONBLOCK, opening a FIFO waits for a writer, for ever; the type
    // is then checked on what was opened, not on a name that may change meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = errno == ENOENT ? "it does not exist" : std::strerror(errno);
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        reason = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    if (!describe(S_ISDIR(info.st_mode), S_ISREG(info.st_mode), static_cast<std::uint64_t>(info.st_size))) {
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // fdopen takes ownership of fd only when it succeeds, hence the close on failure.
    FileHandle file(::fdopen(fd, "rb"));
    if (!file) {
        reason = std::strerror(errno);
        ::close(fd);
    } else if (size) {
        *size = static_cast<std::uint64_t>(info.st_size);
    }
    return file;
#endif
}

std::string ReadTextFile(const std::filesystem::path& path, std::size_t maxBytes) {
    // Only a regular file is opened: a folder would read as empty, and a FIFO or
    // device could block the open or never end.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    // A failed status query counts as not existing, so it falls through to the open below, which
    // reports the file as not openable.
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
        // No read asks past maxBytes + 1. With a limit of 4 MiB, a file of exactly 4 MiB ends on a
        // read that gets nothing and passes, while one byte more puts text over the limit and
        // throws.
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
    // bad() is tested rather than fail(), because a normal end of file sets failbit together with
    // eofbit.
    if (file.bad()) {
        throw std::runtime_error("Could not read file: " + PathToString(path));
    }
    return text;
}

bool FileExists(const std::filesystem::path& path) { return std::filesystem::exists(path); }

std::filesystem::path ResolvePath(const std::filesystem::path& base, const std::filesystem::path& path) {
    if (path.is_absolute()) {
        // weakly_canonical resolves the part that exists and normalizes the rest lexically, so a
        // path to a file not yet made still resolves.
        return std::filesystem::weakly_canonical(path);
    }
    return std::filesystem::weakly_canonical(base / path);
}

std::string PathToString(const std::filesystem::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::filesystem::path TemporaryPathFor(const std::filesystem::path& path) {
    std::filesystem::path temporary = path;
    // Appended to the whole name, so shot.png becomes shot.png.partial in the same folder.
    temporary += ".partial";
    return temporary;
}

bool FinishTemporaryFile(const std::filesystem::path& path, bool written) {
    const std::filesystem::path temporary = TemporaryPathFor(path);
    std::error_code error;
    if (written) {
        std::filesystem::rename(temporary, path, error);
        // Some C libraries will not rename onto an existing file.
        if (error && std::filesystem::remove(path, error)) std::filesystem::rename(temporary, path, error);
        if (!error) return true;
    }
    // Reached when nothing was written or an error remained; the temporary is removed, and a
    // failure to remove it is ignored.
    std::filesystem::remove(temporary, error);
    return false;
}

}  // namespace Quorvane
