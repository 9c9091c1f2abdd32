#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Quorvane {

std::FILE* OpenRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes, std::uint64_t& size,
                           std::string& fault) {
    size = 0;
    // O_NONBLOCK makes opening a FIFO return at once; the type is then checked on
    // what was opened, so nothing can be swapped in between a check and the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        fault = "the file could not be opened";
        return nullptr;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        fault = S_ISDIR(status.st_mode) ? "it is a folder" : "it is not a regular file";
        ::close(fd);
        return nullptr;
    }
    if (static_cast<std::uint64_t>(status.st_size) > maxBytes) {
        fault = "the file is larger than " + std::to_string(maxBytes / (1024 * 1024)) + " MiB";
        ::close(fd);
        return nullptr;
    }
    // Reads of a regular file never block anyway; the flag goes so that stdio sees
    // an ordinary descriptor.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        fault = "the file could not be opened";
        ::close(fd);
        return nullptr;
    }
    size = static_cast<std::uint64_t>(status.st_size);
    return file;
}

}  // namespace Quorvane
