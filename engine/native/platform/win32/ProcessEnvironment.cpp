#include <windows.h>

#include <string>

#include "platform/ProcessEnvironment.h"

namespace Quorvane {

std::optional<std::filesystem::path> EnvironmentPath(const char* name) {
    const std::wstring wideName(name, name + std::char_traits<char>::length(name));
    const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (size <= 1) return std::nullopt;
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
    if (length == 0 || length >= size) return std::nullopt;
    value.resize(length);
    return std::filesystem::path(value);
}

void PrepareStandardStreams() {
    // Nothing to do: without a console the C runtime's writes to stdout and stderr
    // fail at once (no handle), and a handle number is never reused for a file.
}

}  // namespace Quorvane
