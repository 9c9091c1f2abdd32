#pragma once
// Opening and reading files by path, the same on every platform (wide paths on
// Windows), with a size limit on what is read whole. Ground floor: includes nothing of ours.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace Quorvane {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// fopen for a path in binary mode ("rb" or "wb"). On Windows the narrow fopen
// would take the path through the ANSI code page, so the wide one opens it.
FileHandle OpenFile(const std::filesystem::path& path, const char* mode);
// The same for a path given as UTF-8 text.
FileHandle OpenFileUtf8(const std::string& utf8Path, const char* mode);
// A UTF-8 path as the file system takes it, on every platform.
std::filesystem::path PathFromUtf8(const std::string& utf8Path);

// Opens a regular file of at most maxBytes for reading without ever waiting in
// the open (a FIFO or device is refused, not waited for). Null when it cannot,
// with why in reason: "it does not exist", "it is a folder", "it is not a
// regular file", "larger than N bytes", or the system's words. size, when
// given, receives the file's length as it was opened.
FileHandle OpenRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes, std::string& reason,
                           std::uint64_t* size = nullptr);

// Project files are small; a file past this size is refused rather than read
// until memory runs out.
constexpr std::size_t kMaxTextFileBytes = 4u * 1024u * 1024u;
// Throws std::runtime_error("Could not open file: <path>") when unreadable, with
// the reason in parentheses for a folder or anything else that is not a regular
// file, and "Could not read file: <path> (larger than N bytes)" past maxBytes.
std::string ReadTextFile(const std::filesystem::path& path, std::size_t maxBytes = kMaxTextFileBytes);
// True for any existing entry, folders included; a failing query other than
// "does not exist" throws the file system's error.
bool FileExists(const std::filesystem::path& path);
// Absolute, weakly canonical; an empty path yields the base folder itself.
std::filesystem::path ResolvePath(const std::filesystem::path& base, const std::filesystem::path& path);
std::string PathToString(const std::filesystem::path& path);

// Output files (captures, screenshots, recordings) are written whole or not at
// all: the writing goes to this temporary name in the same folder, so that the
// final rename never crosses file systems.
std::filesystem::path TemporaryPathFor(const std::filesystem::path& path);
// When written, renames the temporary onto path (replacing what was there) and
// returns whether that worked; otherwise, or when the rename fails, the temporary
// is removed, so no half-written file is left behind under either name.
bool FinishTemporaryFile(const std::filesystem::path& path, bool written);

}  // namespace Quorvane
