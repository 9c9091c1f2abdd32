/*
 * Decides whether a run copies its log to a file, and opens that file. An explicit path in the
 * command line is opened as given. An empty one means a file only for a published game, in a
 * per-user folder found from the environment and rotated through OpenRunLog. Every failure ends in
 * one warning and false, so the run goes on with the console only. On success the open file, its
 * absolute path and the size cap go to SetLogFile.
 */
#include "app/PlayerLog.h"

#include <ctime>
#include <string>
#include <system_error>

#include "core/Files.h"
#include "core/Log.h"
#include "platform/ExecutableDirectory.h"
#include "platform/ProcessEnvironment.h"
#include "project/PlayerFolders.h"

namespace Quorvane {
namespace {

// The reentrant variants fill a caller-owned tm rather than a shared static one; localtime_s takes
// its arguments in the opposite order.
std::tm LocalTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return local;
}

}  // namespace

// equivalent compares the folders' identities, so "." and an absolute spelling of the executable's
// folder both match; a query that fails counts as not published.
bool IsPublishedLayout(const std::filesystem::path& projectFolder) {
    std::error_code error;
    return std::filesystem::equivalent(projectFolder, ExecutableDirectory(), error) && !error;
}

bool StartPlayerLog(const CommandLine& options, const std::filesystem::path& projectFolder) {
    // A log file is kept only if it was asked for or this is a published game.
    if (options.logFile == kNoLogFile) return false;
    std::filesystem::path folder;
    // No path given: a file is kept only when the project lies beside the runtime.
    if (options.logFile.empty()) {
        if (!IsPublishedLayout(projectFolder)) return false;
#if defined(_WIN32)
        constexpr bool windows = true;
#else
        constexpr bool windows = false;
#endif
        // "." has no name of its own; the folder it stands for has.
        std::error_code ignored;
        // absolute or weakly_canonical may fail and leave the path empty; the folder as given is
        // then used instead.
        const std::filesystem::path absolute = std::filesystem::weakly_canonical(std::filesystem::absolute(projectFolder, ignored), ignored);
        const std::string game = GameFolderName(absolute.empty() ? projectFolder : absolute);
        const auto found = PlayerLogFolder(windows, EnvironmentPath, game);
        if (!found) {
            LogWarn(std::string("No log file is kept: ") +
                    (windows ? "neither LOCALAPPDATA nor USERPROFILE is set" : "neither XDG_STATE_HOME nor HOME is set") +
                    "; the log goes to the console only.");
            return false;
        }
        folder = *found;
    }

    OpenedLog opened;
    std::string reason;
    // folder is set only on the default branch; otherwise logFile named the file itself.
    if (!folder.empty()) {
        if (!OpenRunLog(folder, LocalTimeNow(), kKeptLogRuns, opened, reason)) {
            LogWarn("Could not keep a log file in " + PathToString(folder) + " (" + reason +
                    "); the log goes to the console only.");
            return false;
        }
    } else {
        opened.path = options.logFile;
        // "wb" replaces whatever an earlier run left at that path.
        opened.file = OpenFile(opened.path, "wb");
        if (!opened.file) {
            LogWarn("Could not write the log file " + PathToString(opened.path) + " (" +
                    std::generic_category().message(errno) + "); the log goes to the console only.");
            return false;
        }
    }
    std::error_code ignored;
    // The absolute path is shown, so the message points at the file whatever the working folder
    // is.
    const std::filesystem::path absolute = std::filesystem::absolute(opened.path, ignored);
    const std::string shown = PathToString(absolute.empty() ? opened.path : absolute);
    // The open file's ownership moves to the logger here.
    SetLogFile(std::move(opened.file), shown, kMaxLogFileBytes);
    LogInfo("Log file: " + shown);
    return true;
}

}  // namespace Quorvane
