#pragma once
// Replay files: recording the lines sent each frame and reading them back. App room:
// may include every room.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Quorvane {

// A replay file (docs/replay.md): a header naming the format version, the game
// and the seed, then every line the runtime sent the host each frame, and an END
// line that proves the file is whole.
inline constexpr int kReplayFormatVersion = 1;

struct ReplayHeader {
    std::string gameName;   // project.json "name"
    std::string mainClass;  // project.json "mainClass"
    std::uint64_t seed = 0;
};


// Streams a recording to disk while the game runs, under a temporary name that
// Finish renames into place: a run that dies before leaves only that temporary
// file (without END, so a replay refuses it as truncated).
class ReplayRecorder {
public:
    bool Open(const std::filesystem::path& path, const ReplayHeader& header, std::string& error);
    void AddFrame(std::string_view frameLines);
    bool Finish(std::string& error);
    bool IsOpen() const { return file.is_open(); }

private:
    std::filesystem::path filePath;
    std::ofstream file;
    std::int64_t frameCount = 0;
};

// Reads a replay file as a stream: Open checks all of it (header, lines, END)
// without holding it, so a broken file is refused before the run; the frames
// then come one at a time. Only a regular file up to kMaxFileBytes is read, and
// only the lines the runtime records (input and title lines, FRAME lines): a
// replay cannot make the host hear anything else.
class ReplayReader {
public:
    static constexpr std::uint64_t kMaxFileBytes = 256ull * 1024 * 1024;
    // One line, and one frame's lines together (a frame of text input is a few KiB).
    static constexpr std::size_t kMaxFrameBytes = 1024 * 1024;

    // False with a message that names the file and the fault (cannot be opened,
    // not a replay, another version, truncated, damaged, too large).
    bool Open(const std::filesystem::path& path, std::string& error);
    const ReplayHeader& Header() const { return header; }
    std::int64_t FrameCount() const { return frameCount; }
    // The next frame: its extended lines and its FRAME line, each ended by a line
    // feed except the last, exactly as they were written to the host. False after
    // the last frame, or with error set when the file changed since Open.
    bool NextFrame(std::string& frame, std::string& error);

private:
    struct Lines;
    // Reads the three header lines; false with error set.
    bool ReadHeader(Lines& lines, std::string& error);
    // The next frame of lines; false at the END line (count set) or a fault (error set).
    bool ReadFrame(Lines& lines, std::string& frame, std::int64_t& endCount, std::string& error);

    std::filesystem::path filePath;
    ReplayHeader header;
    std::int64_t frameCount = 0;
    std::shared_ptr<Lines> playing;  // the second pass, frame by frame
};

// False with a message when the replay was recorded with another game.
bool ReplayMatchesGame(const ReplayHeader& header, const std::filesystem::path& path, const std::string& gameName,
                       const std::string& mainClass, std::string& error);

// A fresh seed for a run that is not a replay.
std::uint64_t MakeRandomSeed();

}  // namespace Quorvane
