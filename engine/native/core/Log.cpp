/*
 * Writes each log line to the console and to an optional size-capped log file, and keeps warnings
 * and errors where the game can show them. Problems go to a ring of recent lines and, while a
 * LoggedErrors object lives, errors also go to a list. Each store is a function-local static with
 * its own mutex, so lines may come from any thread. LogWarn and LogError feed both the console
 * path and the stores, and NameWarnings reports each name once, up to a cap.
 */
#include "core/Log.h"

#include "core/Utf8.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <utility>

namespace Quorvane {
namespace {

// The player's log file and what has gone into it; lines come from the audio
// thread and the render workers too.
struct LogFile {
    std::mutex mutex;
    FileHandle file;
    std::string path;
    // Bytes written since SetLogFile; the limit is tested against it before each line.
    std::uint64_t written = 0;
    std::uint64_t maxBytes = 0;
};

LogFile& TheLogFile() {
    static LogFile logFile;
    return logFile;
}

void CopyToLogFile(const std::string& line) {
    LogFile& log = TheLogFile();
    const std::lock_guard<std::mutex> lock(log.mutex);
    if (!log.file) return;
    // Checked before writing, so only the closing notice can take the file past maxBytes. At a
    // limit of 1000 with 990 written, a 20-byte line writes the notice instead and closes the
    // file. Later calls find no file and return at once, while path stays for LogFilePath.
    if (log.written + line.size() > log.maxBytes) {
        const std::string full = "[Warn] The log file reached its limit of " + std::to_string(log.maxBytes) +
                                 " bytes; further lines go to the console only.\n";
        std::fwrite(full.data(), 1, full.size(), log.file.get());
        std::fflush(log.file.get());
        log.file.reset();
        return;
    }
    std::fwrite(line.data(), 1, line.size(), log.file.get());
    // Flushed per line, so what was written is in the file even if the process ends abruptly.
    std::fflush(log.file.get());
    log.written += line.size();
}

struct KeptErrors {
    std::mutex mutex;
    bool keeping = false;
    std::vector<std::string> errors;
};

KeptErrors& TheKeptErrors() {
    static KeptErrors kept;
    return kept;
}

void KeepError(const std::string& message) {
    KeptErrors& kept = TheKeptErrors();
    const std::lock_guard<std::mutex> lock(kept.mutex);
    // Errors are kept only while a LoggedErrors exists, at most kMaxKept of them, each cut to
    // kMaxBytes by CutText.
    if (kept.keeping && kept.errors.size() < LoggedErrors::kMaxKept) {
        kept.errors.push_back(CutText(message, LoggedErrors::kMaxBytes));
    }
}

void WriteLine(std::FILE* stream, const char* prefix, const std::string& message) {
    // One fwrite per line keeps a line whole even when both streams share a terminal.
    std::string line;
    line.reserve(message.size() + 16);
    line += prefix;
    line += message;
    line += '\n';
    // Without a console (a game started from a desktop) these fail at once; the
    // log file below still gets the line.
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
    // The file gets the same prefixed line as the console.
    CopyToLogFile(line);
}

// Warnings come from the audio thread and the render workers too.
struct RecentProblems {
    std::mutex mutex;
    RecentLogLine lines[kRecentLogLines];
    std::uint64_t count = 0;  // lines ever kept; the next goes to count % kRecentLogLines
};

RecentProblems& Recent() {
    static RecentProblems recent;
    return recent;
}

void Keep(const std::string& message, bool error) {
    RecentProblems& recent = Recent();
    const std::lock_guard<std::mutex> lock(recent.mutex);
    // Once count passes kRecentLogLines, the oldest slot is overwritten.
    RecentLogLine& line = recent.lines[recent.count % kRecentLogLines];
    std::size_t length = std::min(message.size(), RecentLogLine::kMaxBytes);
    // A multi-line message shows its first line; a cut never splits a character.
    const std::size_t newline = message.find('\n');
    // find gives npos when there is no newline, and npos is never below length.
    if (newline < length) length = newline;
    length = Utf8Prefix(message, length);
    std::copy_n(message.data(), length, line.text);
    line.length = length;
    line.error = error;
    ++recent.count;
}

}  // namespace

void LogInfo(const std::string& message) { WriteLine(stdout, "[Info] ", message); }
void LogWarn(const std::string& message) {
    WriteLine(stdout, "[Warn] ", message);
    Keep(message, false);
}
// An error goes to stderr, into the recent ring marked as an error, and into the kept list.
void LogError(const std::string& message) {
    WriteLine(stderr, "[Error] ", message);
    Keep(message, true);
    KeepError(message);
}

void SetLogFile(FileHandle file, const std::string& pathText, std::uint64_t maxBytes) {
    LogFile& log = TheLogFile();
    const std::lock_guard<std::mutex> lock(log.mutex);
    log.file = std::move(file);
    // The path is kept only with a file, so LogFilePath is empty when none was given. Assigning
    // file closes any previous one.
    log.path = log.file ? pathText : std::string();
    log.written = 0;
    log.maxBytes = maxBytes;
}

std::string LogFilePath() {
    LogFile& log = TheLogFile();
    const std::lock_guard<std::mutex> lock(log.mutex);
    return log.path;
}

// Starts a fresh list; Take hands out what gathers until the destructor stops the keeping.
LoggedErrors::LoggedErrors() {
    KeptErrors& kept = TheKeptErrors();
    const std::lock_guard<std::mutex> lock(kept.mutex);
    kept.keeping = true;
    kept.errors.clear();
}

LoggedErrors::~LoggedErrors() {
    KeptErrors& kept = TheKeptErrors();
    const std::lock_guard<std::mutex> lock(kept.mutex);
    kept.keeping = false;
    kept.errors.clear();
}

std::vector<std::string> LoggedErrors::Take() {
    KeptErrors& kept = TheKeptErrors();
    const std::lock_guard<std::mutex> lock(kept.mutex);
    // Leaves the list empty while keeping goes on.
    return std::exchange(kept.errors, {});
}

std::string CutText(std::string_view text, std::size_t maxBytes) {
    const std::size_t kept = Utf8Prefix(text, maxBytes);
    std::string result(text.substr(0, kept));
    // The note follows the kept bytes, so the result can be longer than maxBytes. Ten ASCII bytes
    // cut to 4 give the first four followed by "... (6 more bytes cut)".
    if (kept < text.size()) result += "... (" + std::to_string(text.size() - kept) + " more bytes cut)";
    return result;
}

bool NameWarnings::WouldWarn(std::string_view name) {
    std::lock_guard lock(mutex);
    // Warn checks again under its own lock, so the answer may already be stale when it is acted
    // on.
    return !capped && !names.contains(std::string(name));
}

void NameWarnings::Warn(std::string_view name, const std::string& message) {
    bool reachedCap = false;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (capped || names.count(std::string(name)) != 0) return;
        // Past the cap nothing more is reported, so the names are let go of.
        reachedCap = names.size() >= cap;
        if (reachedCap) {
            capped = true;
            names = {};
        } else {
            names.emplace(name);
        }
    }
    // LogWarn runs after the lock is released, so logging never happens while this mutex is held.
    if (reachedCap) {
        LogWarn("More than " + std::to_string(cap) + " " + kind + "; further ones are not reported.");
        return;
    }
    LogWarn(message);
}

std::size_t CopyRecentProblems(RecentLogLine (&out)[kRecentLogLines]) {
    RecentProblems& recent = Recent();
    const std::lock_guard<std::mutex> lock(recent.mutex);
    // With fewer than kRecentLogLines lines, only those exist; otherwise the ring is full.
    const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(recent.count, kRecentLogLines));
    for (std::size_t i = 0; i < kept; ++i) {
        // Copied oldest first: with 8 slots and a count of 10, kept is 8, and copying starts at
        // slot 2 and wraps.
        out[i] = recent.lines[(recent.count - kept + i) % kRecentLogLines];
    }
    return kept;
}

std::uint64_t RecentProblemsVersion() {
    RecentProblems& recent = Recent();
    const std::lock_guard<std::mutex> lock(recent.mutex);
    // count rises by one for each kept line, so a caller can compare it with the last value it saw
    // to know whether to copy again.
    return recent.count;
}

void ClearRecentProblems() {
    RecentProblems& recent = Recent();
    const std::lock_guard<std::mutex> lock(recent.mutex);
    // Only the count is reset; the old slots stay, but CopyRecentProblems reads none of them.
    recent.count = 0;
}

}  // namespace Quorvane
