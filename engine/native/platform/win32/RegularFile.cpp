#include "platform/RegularFile.h"

#include <sys/stat.h>
#include <sys/types.h>

namespace Quorvane {

std::FILE* OpenRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes, std::uint64_t& size,
                           std::string& fault) {
    size = 0;
    // Device names (CON, NUL, COM1) open as character devices and pipes as FIFOs;
    // both are refused by the type of what was opened.
    std::FILE* file = _wfopen(path.c_str(), L"rb");
    if (!file) {
        std::error_code error;
        fault = std::filesystem::is_directory(path, error) ? "it is a folder" : "the file could not be opened";
        return nullptr;
    }
    struct _stat64 status {};
    if (_fstat64(_fileno(file), &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) {
        fault = "it is not a regular file";
        std::fclose(file);
        return nullptr;
    }
    if (static_cast<std::uint64_t>(status.st_size) > maxBytes) {
        fault = "the file is larger than " + std::to_string(maxBytes / (1024 * 1024)) + " MiB";
        std::fclose(file);
        return nullptr;
    }
    size = static_cast<std::uint64_t>(status.st_size);
    return file;
}

}  // namespace Quorvane
