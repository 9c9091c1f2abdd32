#pragma once
// The runtime's log: one flushed line per call, and the last problems kept for the overlay.
// Ground floor: includes nothing of ours.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/Files.h"

namespace Quorvane {

// One line per call, flushed at once, so that log lines from the runtime and
// from the script host interleave in the order they happened.
void LogInfo(const std::string& message);
void LogWarn(const std::string& message);
void LogError(const std::string& message);

// Every line logged from now on is also written to file (the player's log file),
// flushed line by line so that a crash or a kill leaves it whole up to the last line.
// Past maxBytes one line says the log is full and further lines reach the console
// only. A null file stops the copying (and closes the file given before).
void SetLogFile(FileHandle file, const std::string& pathText, std::uint64_t maxBytes);
// The file's path as given to SetLogFile, "" when there is none.
std::string LogFilePath();

// While one of these lives, errors logged are kept (the first kMaxKept, each cut to
// kMaxBytes), so that a failure can be shown on a screen as well as logged.
class LoggedErrors {
public:
    static constexpr std::size_t kMaxKept = 40;
    static constexpr std::size_t kMaxBytes = 2000;
    LoggedErrors();
    ~LoggedErrors();
    LoggedErrors(const LoggedErrors&) = delete;
    LoggedErrors& operator=(const LoggedErrors&) = delete;
    std::vector<std::string> Take();
};

// Text within maxBytes; a longer one is cut at a character and says so:
// "... (N more bytes cut)".
std::string CutText(std::string_view text, std::size_t maxBytes);

// Warnings about things named by a game (a missing texture, sound or font): one
// per name up to a cap, then one line saying that further ones go unreported, so
// neither the log nor the names remembered grow with a host that invents names.
// Safe to call from several threads.
class NameWarnings {
public:
    static constexpr std::size_t kDefaultCap = 100;
    // kind ends the summary: "More than 100 " + kind + "; further ones are not reported."
    explicit NameWarnings(std::string kind, std::size_t cap = kDefaultCap) : kind(std::move(kind)), cap(cap) {}
    // Logs message (a warning) unless name was warned about or the cap is reached.
    void Warn(std::string_view name, const std::string& message);
    // True when Warn would log for name now: a message costly to make is made only then.
    bool WouldWarn(std::string_view name);

private:
    std::mutex mutex;
    std::string kind;
    std::size_t cap;
    std::unordered_set<std::string> names;
    bool capped = false;
};

// The last few warnings and errors, for the diagnostics overlay. Fixed storage:
// keeping a line never allocates, and a long line is cut (at a UTF-8 boundary).
struct RecentLogLine {
    static constexpr std::size_t kMaxBytes = 120;
    char text[kMaxBytes] = {};
    std::size_t length = 0;
    bool error = false;  // else a warning
};
constexpr std::size_t kRecentLogLines = 4;
// Copies the kept lines, oldest first, and returns how many there are.
std::size_t CopyRecentProblems(RecentLogLine (&out)[kRecentLogLines]);
// Counts every warning and error logged so far: a reader copies only when it moved.
std::uint64_t RecentProblemsVersion();
// Forgets the kept lines (tests).
void ClearRecentProblems();

}  // namespace Quorvane
