#pragma once
// Where the running executable lies: one function, one file per platform
// (posix/, win32/). Includes nothing of ours.

#include <filesystem>

namespace Quorvane {

// Folder of the running executable; the current directory when the platform cannot tell.
std::filesystem::path ExecutableDirectory();

}  // namespace Quorvane
