#pragma once
// The runtime's log: one flushed line per call, and the last problems kept for the overlay.
// Ground floor: includes nothing of ours.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Quorvane {

// One line per call, flushed at once, so that log lines from the runtime and
// from the script host interleave in the order they happened.
void LogInfo(const std::string& message);
void LogWarn(const std::string& message);
void LogError(const std::string& message);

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
