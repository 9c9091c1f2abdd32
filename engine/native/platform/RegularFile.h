#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace Quorvane {

// Opens a file for reading only when it is a regular file of at most maxBytes.
// The open itself never waits: a FIFO or a device named as a file is refused
// rather than read (a FIFO without a writer would block open() for ever, and
// /dev/zero never ends). Null with a one-line reason (not the path) otherwise;
// size is the file's length when it opened.
std::FILE* OpenRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes, std::uint64_t& size,
                           std::string& fault);

}  // namespace Quorvane
