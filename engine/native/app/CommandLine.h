#pragma once
// The runtime's command line: options and the project folder. App room: may include every room.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace Quorvane {

struct CommandLine {
    std::filesystem::path projectPath = "samples/BasicGame";
    bool showHelp = false;
    bool showVersion = false;
    bool headless = false;
    bool stats = false;                  // print the frame figures at exit
    bool overlapFrames = false;          // the host computes a frame while the one before is drawn
    std::optional<int> renderThreads;    // threads of the software canvas; default: the machine's
    std::optional<std::int64_t> frames;  // end the loop after this many frames
    std::filesystem::path screenshot;    // empty: no screenshot
    std::filesystem::path audioCapture;  // empty: no capture of the mixed sound
    // The developer loop (docs/replay.md, README "Developer loop"); empty: off.
    std::filesystem::path record;        // write what the host receives to this replay file
    std::filesystem::path replay;        // feed this replay file instead of live input and clock
    std::filesystem::path compare;       // compare the last frame with this PNG
    double tolerance = 0.0;              // share of pixels --compare lets differ
    std::optional<std::uint64_t> seed;   // the seed of Game.Random (a random one otherwise)
    bool watch = false;                  // rebuild and reload the game when its code changes
    std::filesystem::path watchFolder;   // empty: the project folder
    // A game that is its own script host started us: our ends of its pipes, the one
    // to read its lines from and the one to write to (descriptors or handles).
    // Unset: the runtime starts its script host itself.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> hostPipes;
    // --log-file: every log line also goes to this file. Empty: a published game
    // (project.json beside the runtime) logs to the player's log folder, other runs
    // to the console only; kNoLogFile: to the console only.
    std::filesystem::path logFile;
};

inline constexpr const char* kNoLogFile = "none";

// False with a message in error when an option is unknown or lacks its value.
bool ParseCommandLine(int argc, const char* const* argv, CommandLine& commandLine, std::string& error);
std::string UsageText();

}  // namespace Quorvane
