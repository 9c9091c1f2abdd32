/*
 * Turns polled file stamps into settled changes and delayed warnings. Watch adds an entry whose
 * current stamp counts as already offered. Poll runs at most once per poll interval: it restarts
 * an entry's settle time whenever its stamp moves, and hands out a Change once the stamp has held
 * still for kSettle. The caller decodes each change and calls Reject on failure, after which Poll
 * emits one Warning if that stamp stays the same for kWarnDelay.
 */
#include "app/FileWatch.h"

#include <system_error>

namespace Quorvane {

std::optional<FileStamp> StampFile(const std::filesystem::path& path) {
    // Errors come back through error_code, so a file removed between these calls yields no stamp
    // instead of an exception.
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::is_regular_file(status)) return std::nullopt;
    FileStamp stamp;
    stamp.size = std::filesystem::file_size(path, error);
    if (error) return std::nullopt;
    stamp.modified = std::filesystem::last_write_time(path, error);
    if (error) return std::nullopt;
    return stamp;
}

void FileWatch::Watch(const std::string& key, const std::filesystem::path& path, unsigned kinds, Clock::time_point now) {
    // A second Watch of a key only adds kinds; the first path and stamps stay.
    if (const auto found = files.find(key); found != files.end()) {
        found->second.kinds |= kinds;
        return;
    }
    Entry entry;
    entry.path = path;
    entry.kinds = kinds;
    entry.seen = stat(path);
    entry.seenSince = now;
    // Offered starts equal to the present stamp, so a file is never handed out as it was first
    // seen; a missing file has no stamp in either field and is offered once it appears and
    // settles.
    entry.offered = entry.seen;
    files.emplace(key, std::move(entry));
}

void FileWatch::Poll(Clock::time_point now, std::vector<Change>& changes, std::vector<Warning>& warnings) {
    changes.clear();
    warnings.clear();
    // Outputs were cleared first, so a skipped poll reports nothing.
    if (lastPoll && now - *lastPoll < kPollInterval) return;
    lastPoll = now;
    for (auto& [key, entry] : files) {
        const std::optional<FileStamp> stamp = stat(entry.path);
        // Any move of the stamp, vanishing included, restarts the settle time: a write first seen
        // at 0 ms is still settling at 15 ms and is offered at a poll at 30 ms or later.
        if (stamp != entry.seen) {
            entry.seen = stamp;
            entry.seenSince = now;
            continue;
        }
        // A file that went away keeps its last content in use; one that comes back
        // (or comes at all) is a change like any other.
        if (!stamp || stamp == entry.offered || now - entry.seenSince < kSettle) {
            if (stamp && stamp == entry.offered && !entry.problem.empty() && !entry.warned &&
                now - entry.rejectedAt >= kWarnDelay) {
                entry.warned = true;
                warnings.push_back({key, entry.problem});
            }
            continue;
        }
        // Clearing problem and warned gives each new stamp its own single warning.
        entry.offered = stamp;
        entry.problem.clear();
        entry.warned = false;
        changes.push_back({key, entry.path, entry.kinds, *stamp});
    }
}

void FileWatch::Reject(const std::string& key, std::string problem, Clock::time_point now, bool warned) {
    const auto found = files.find(key);
    if (found == files.end()) return;
    // An empty problem gets a text, since Poll warns only when problem is non-empty.
    found->second.problem = problem.empty() ? std::string("it could not be read") : std::move(problem);
    found->second.rejectedAt = now;
    found->second.warned = warned;
}

}  // namespace Quorvane
