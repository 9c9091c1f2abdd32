#pragma once
// The log file a player can send in: when a run keeps one and where. App room: may
// include every room.

#include <filesystem>

#include "app/CommandLine.h"

namespace Quorvane {

// The log file is the player's console: without one a game started from a desktop
// (no console, or none anybody reads) leaves nothing to send in when it fails.
constexpr std::uint64_t kMaxLogFileBytes = 64ull * 1024 * 1024;

// True when projectFolder is the folder the runtime itself lies in: the layout of
// a published game (its executable, the runtime, project.json and assets side by side).
bool IsPublishedLayout(const std::filesystem::path& projectFolder);

// Starts copying the log to a file when the run keeps one (see CommandLine::logFile);
// a file that cannot be made is one warning and the run goes on with the console.
// True when a log file is being written.
bool StartPlayerLog(const CommandLine& options, const std::filesystem::path& projectFolder);

}  // namespace Quorvane
