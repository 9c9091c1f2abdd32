#pragma once
// What the process finds around it when it starts: environment variables that name
// folders, and its standard streams. One file per platform (posix/, win32/).
// Includes nothing of ours.

#include <filesystem>
#include <optional>

namespace Quorvane {

// The variable as a path (read wide on Windows, so a user name outside the ANSI code
// page survives); nothing when it is unset or empty.
std::optional<std::filesystem::path> EnvironmentPath(const char* name);

// Makes logging safe for a process started without a console or with its streams
// closed (a game's launcher may do either): a closed standard descriptor is opened
// on the null device, so a file opened later never takes its number and receives
// the console's lines, and writing to a pipe nobody reads any more fails instead of
// killing the process. Call first thing in main.
void PrepareStandardStreams();

}  // namespace Quorvane
