#pragma once
// Notices edits of the files a running game has loaded (under --watch) by polling
// each file's size and modification time. App room: includes core only.
//
// Polling rather than inotify or ReadDirectoryChangesW: the files are few (those the
// game loaded), a stat each is microseconds, it is one portable code path for both
// platforms, it sees a file replaced by rename as well as one rewritten in place, and
// a runtime without --watch never creates a watch, so it costs nothing there.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/StringHash.h"

namespace Quorvane {

// What a stat says of a file; two stamps that differ mean the file was written.
struct FileStamp {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified{};
    bool operator==(const FileStamp&) const = default;
};

// The file's stamp now; none when it is missing or not a regular file.
std::optional<FileStamp> StampFile(const std::filesystem::path& path);

// A file is taken only when complete: its stamp must stay the same for a settle time
// (a writer still at work changes it), and then the caller decodes it. A file that does
// not decode is not warned about at once, since a writer may pause mid-file; once it has
// stayed as it is for the warning delay, it gets one warning. Each stamp is offered and
// warned about at most once: a broken file is never retried until it changes again.
class FileWatch {
public:
    using Clock = std::chrono::steady_clock;
    using Stat = std::function<std::optional<FileStamp>(const std::filesystem::path&)>;
    // Files are looked at no more often than this: a game at a few hundred frames a
    // second stats its files sixty times a second, not at every frame.
    static constexpr Clock::duration kPollInterval = std::chrono::milliseconds(15);
    // A changed stamp that has stayed this long is offered for decoding.
    static constexpr Clock::duration kSettle = std::chrono::milliseconds(30);
    // A file that did not decode and has stayed unchanged this long is warned about.
    static constexpr Clock::duration kWarnDelay = std::chrono::milliseconds(700);

    explicit FileWatch(Stat stat = StampFile) : stat(std::move(stat)) {}

    // Starts watching a file as it is now (kinds: the caller's bits, or-ed into those of
    // earlier calls for the same key). A missing file is watched for its arrival.
    void Watch(const std::string& key, const std::filesystem::path& path, unsigned kinds, Clock::time_point now);
    bool Watching(std::string_view key) const { return files.find(key) != files.end(); }
    std::size_t Count() const { return files.size(); }

    struct Change {
        std::string key;
        std::filesystem::path path;
        unsigned kinds = 0;
        FileStamp stamp;
    };
    struct Warning {
        std::string key;
        std::string problem;
    };
    // Files whose new stamp has settled (to decode, then Accept or Reject each), and
    // rejected files that are due their one warning.
    void Poll(Clock::time_point now, std::vector<Change>& changes, std::vector<Warning>& warnings);
    // The offered change did not decode; the old content stays in use. Unless the
    // caller has warned already, Poll warns once the file has stayed so for kWarnDelay.
    void Reject(const std::string& key, std::string problem, Clock::time_point now, bool warned = false);

private:
    struct Entry {
        std::filesystem::path path;
        unsigned kinds = 0;
        std::optional<FileStamp> seen;      // the last stamp polled
        Clock::time_point seenSince;        // when seen was first polled as it is
        std::optional<FileStamp> offered;   // the stamp last handed out, decoded or not
        std::string problem;                // why offered did not decode; empty: it did, or not yet known
        Clock::time_point rejectedAt;
        bool warned = false;
    };
    Stat stat;
    std::unordered_map<std::string, Entry, StringHash, std::equal_to<>> files;
    std::optional<Clock::time_point> lastPoll;
};

}  // namespace Quorvane
