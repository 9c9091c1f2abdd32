#pragma once
// Where a shipped game keeps its things in the player's own folders: the game's
// name made safe as a folder name, the per-user log folder, and the log files of
// the last few runs. Includes core, platform and project.

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/Files.h"

namespace Quorvane {

// A folder name made of name that is valid on Windows and Linux alike, by the rule
// the C# side names Game.SaveFolder with: surrounding white space goes, characters
// either system forbids (controls, < > : " / \ | ? *) become "_", at most 64 UTF-16
// units are kept, trailing dots and blanks go, a Windows device name (CON, LPT1.txt)
// gets a leading "_", and a name left empty or of dots and "_" only is "Game".
// Bytes that are not UTF-8 become "_".
std::string SafeFolderName(std::string_view name);

// The name a game's per-user folders go by: project.json's "name", else its
// "title", else the project folder's name; made safe with SafeFolderName. Never
// fails: a missing or broken project.json still gives a name.
std::string GameFolderName(const std::filesystem::path& projectRoot);

// Reads an environment variable as a path; nothing when unset or empty.
using EnvironmentReader = std::function<std::optional<std::filesystem::path>(const char*)>;

// The folder a game's log files go to: %LOCALAPPDATA%\<game>\logs on Windows;
// $XDG_STATE_HOME/<game> (when absolute) or $HOME/.local/state/<game> elsewhere.
// Nothing when the variables it needs are missing.
std::optional<std::filesystem::path> PlayerLogFolder(bool windows, const EnvironmentReader& environment,
                                                     const std::string& safeGameName);

// Log files of runs are named by the local time the run started,
// "2026-12-13_14-05-09.log" ("_2" and on for a second run in the same second), so
// their names sort in the order the runs started.
constexpr std::size_t kKeptLogRuns = 5;
std::string LogFileName(const std::tm& localTime, int sameSecond = 1);
bool IsRunLogName(std::string_view fileName);

struct OpenedLog {
    FileHandle file;
    std::filesystem::path path;
};
// Makes the folder, removes the oldest run logs so that with the new one keep
// remain, and creates the new log file. Files in the folder that are not run logs
// are never touched. False with the system's reason when the folder or the file
// cannot be made (removing an old log that cannot go is not a failure).
bool OpenRunLog(const std::filesystem::path& folder, const std::tm& localTime, std::size_t keep, OpenedLog& opened,
                std::string& reason);

}  // namespace Quorvane
