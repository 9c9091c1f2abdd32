/*
 * Returns the running executable's folder by reading the /proc/self/exe link, or the current
 * working directory when that link cannot be read.
 */
#include <system_error>

#include "platform/ExecutableDirectory.h"

namespace Quorvane {

std::filesystem::path ExecutableDirectory() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || executable.empty()) return std::filesystem::current_path();
    return executable.parent_path();
}

}  // namespace Quorvane
