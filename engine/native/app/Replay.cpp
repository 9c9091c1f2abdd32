/*
 * Writes and reads replay files: a magic line with the version, a GAME line with the escaped name
 * and main class, and a SEED line, then each frame's lines closed by a FRAME line, then END with
 * the frame count. ReplayRecorder writes under a temporary name that Finish renames into place
 * once END is written. ReplayReader::Open reads the file twice through Lines, a chunked line
 * reader. The first pass checks every frame and the END count; the second is kept in playing, and
 * NextFrame pulls frames from it. ReplayMatchesGame compares a header with the running game.
 */
#include "app/Replay.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <iterator>
#include <random>

#include "core/Files.h"
#include "core/Log.h"

namespace Quorvane {
namespace {

constexpr std::string_view kMagic = "QUORVANE-REPLAY|";
constexpr std::string_view kGameTag = "GAME|";
constexpr std::string_view kSeedTag = "SEED|";
constexpr std::string_view kEndTag = "END|";
constexpr std::string_view kFrameTag = "FRAME|";

// substr clamps to the text's length, so a text shorter than the prefix simply fails the
// comparison.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

template <typename Number>
bool ReadWhole(std::string_view text, Number& value) {
    // The number must fill the whole text in base 10: "12x", "", " 12" and "+12" all fail, and so
    // does a value out of range for Number.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// Names may hold any character but a line feed; "|" separates the two fields,
// so the game's name is escaped the way XTEXT escapes text.
std::string Escape(std::string_view text) {
    std::string escaped;
    // For example a|b\c becomes a\pb\\c, so the only bare "|" left in the GAME line is the one
    // between the two fields.
    for (const char c : text) {
        if (c == '\\') escaped += "\\\\";
        else if (c == '|') escaped += "\\p";
        else if (c == '\n') escaped += "\\n";
        else if (c == '\r') escaped += "\\r";
        else escaped += c;
    }
    return escaped;
}

std::string Describe(const std::filesystem::path& path) { return PathToString(path); }

}  // namespace

bool ReplayRecorder::Open(const std::filesystem::path& path, const ReplayHeader& header, std::string& error) {
    filePath = path;
    // Written under a temporary name until END is written: a run that dies leaves
    // no recording that looks like one.
    file.open(TemporaryPathFor(path), std::ios::binary | std::ios::trunc);
    if (!file) {
        error = "Could not create the replay file: " + Describe(path);
        return false;
    }
    // Write failures are not checked here: the stream's fail state persists, and Finish reads it.
    file << kMagic << kReplayFormatVersion << '\n'
         << kGameTag << Escape(header.gameName) << '|' << Escape(header.mainClass) << '\n'
         << kSeedTag << header.seed << '\n';
    return true;
}

void ReplayRecorder::AddFrame(std::string_view frameLines) {
    // A frame the host could not be sent is not part of what it saw.
    if (!file.is_open() || frameLines.empty()) return;
    // The reader refuses a blank line, so frameLines must not end with a line feed; this one
    // closes its last line.
    file << frameLines << '\n';
    ++frameCount;
}

bool ReplayRecorder::Finish(std::string& error) {
    // A recorder that was never opened has nothing to finish, and that counts as success.
    if (!file.is_open()) return true;
    file << kEndTag << frameCount << '\n';
    file.close();
    // close flushes, so fail() afterwards covers every write; on failure FinishTemporaryFile
    // deletes the temporary file instead of renaming it.
    if (!FinishTemporaryFile(filePath, !file.fail())) {
        error = "Could not write the replay file: " + Describe(filePath);
        return false;
    }
    return true;
}

// The file's lines, read in chunks: no line, however long, is held past the cap.
struct ReplayReader::Lines {
    FileHandle file;
    std::int64_t number = 0;  // lines read so far
    std::string line;         // the last line read, its memory reused
    char buffer[64 * 1024];
    // The bytes from at up to end are read from the file but not yet handed out.
    std::size_t at = 0, end = 0;

    // False at the end of the file. A line longer than maxBytes comes back cut,
    // with tooLong set.
    bool Next(std::string& line, std::size_t maxBytes, bool& tooLong) {
        line.clear();
        tooLong = false;
        bool any = false;
        for (;;) {
            // A zero-byte fread, at the end of the file or on a read error, ends the line.
            if (at == end) {
                end = std::fread(buffer, 1, sizeof buffer, file.get());
                at = 0;
                if (end == 0) break;
            }
            // any counts a last line that has no line feed, while a file ending right after a line
            // feed yields no extra empty line.
            any = true;
            const char* const start = buffer + at;
            const auto* feed = static_cast<const char*>(std::memchr(start, '\n', end - at));
            // Without a line feed in the buffer the whole rest belongs to this line, and the loop
            // refills.
            const std::size_t length = feed ? static_cast<std::size_t>(feed - start) : end - at;
            // room is how much the line may still grow. Bytes past it are skipped but still
            // consumed up to the line feed. With maxBytes 10, a 25-byte line keeps 10, sets
            // tooLong and drops 15, and the next call starts on the following line.
            const std::size_t room = maxBytes - std::min(maxBytes, line.size());
            if (length > room) tooLong = true;
            line.append(start, std::min(length, room));
            at += length + (feed ? 1 : 0);
            if (feed) break;
        }
        if (!any) return false;
        ++number;
        // The carriage return is dropped so that CRLF files read like LF files.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    }
};

namespace {

// What the runtime writes to a host in a frame, and so what a recording holds:
// input and title lines ahead of the FRAME line that ends the frame.
constexpr std::string_view kFrameLineTags[] = {"XINPUT|", "XPAD|", "XTITLE|"};

bool MayLeadAFrame(std::string_view line) {
    return std::any_of(std::begin(kFrameLineTags), std::end(kFrameLineTags),
                       [&](std::string_view tag) { return StartsWith(line, tag); });
}

}  // namespace

bool ReplayReader::ReadHeader(Lines& lines, std::string& error) {
    const std::string name = Describe(filePath);
    std::string line;
    bool tooLong = false;
    // A cut line counts as a missing one, so an over-long header line is refused.
    const auto nextLine = [&] { return lines.Next(line, kMaxFrameBytes, tooLong) && !tooLong; };
    if (!nextLine() || !StartsWith(line, kMagic)) {
        error = name + " is not a Quorvane replay file (it must start with " + std::string(kMagic) +
                std::to_string(kReplayFormatVersion) + ").";
        return false;
    }
    int version = 0;
    if (!ReadWhole(std::string_view(line).substr(kMagic.size()), version) || version != kReplayFormatVersion) {
        error = "The replay file " + name + " has format version " + CutText(line.substr(kMagic.size()), 40) +
                "; this runtime reads version " + std::to_string(kReplayFormatVersion) + ".";
        return false;
    }
    // The second "|" is checked first, so that split below always finds it.
    if (!nextLine() || !StartsWith(line, kGameTag) || line.find('|', kGameTag.size()) == std::string::npos) {
        error = "The replay file " + name + " is malformed: its second line must be GAME|name|mainClass.";
        return false;
    }
    const std::size_t split = line.find('|', kGameTag.size());
    // Escape turned any "|" in the name into \p, so the first "|" is the separator; both fields
    // stay escaped.
    header.gameName = line.substr(kGameTag.size(), split - kGameTag.size());
    header.mainClass = line.substr(split + 1);
    if (!nextLine() || !StartsWith(line, kSeedTag) || !ReadWhole(std::string_view(line).substr(kSeedTag.size()), header.seed)) {
        error = "The replay file " + name + " is malformed: its third line must be SEED|number.";
        return false;
    }
    return true;
}

bool ReplayReader::ReadFrame(Lines& lines, std::string& frame, std::int64_t& endCount, std::string& error) {
    frame.clear();
    // The reader's own string is reused, keeping its capacity from line to line.
    std::string& line = lines.line;
    bool tooLong = false;
    const auto damaged = [&](const std::string& fault) {
        error = "The replay file " + Describe(filePath) + " is damaged: line " + std::to_string(lines.number) + fault;
        return false;
    };
    while (lines.Next(line, kMaxFrameBytes, tooLong)) {
        // The +1 is the line feed that joins the line to the frame, so each frame as a whole stays
        // under kMaxFrameBytes.
        if (tooLong || frame.size() + line.size() + 1 > kMaxFrameBytes) {
            return damaged(" takes its frame past " + std::to_string(kMaxFrameBytes / 1024) + " KiB.");
        }
        // END counts only between frames; inside a frame it fails the check below.
        if (StartsWith(line, kEndTag) && frame.empty()) {
            if (!ReadWhole(std::string_view(line).substr(kEndTag.size()), endCount)) return damaged(" is not END|frames.");
            // False with error empty and endCount set is how the caller tells END apart from a
            // fault.
            return false;
        }
        if (!StartsWith(line, kFrameTag) && !MayLeadAFrame(line)) {
            return damaged(" (" + CutText(line, 40) + ") is not a line a replay holds.");
        }
        if (!frame.empty()) frame += '\n';
        frame += line;
        // The FRAME line closes the frame and is its last line.
        if (StartsWith(line, kFrameTag)) return true;
    }
    // A frame cut off by the end of the file is dropped, and endCount stays -1.
    return false;  // the end of the file, without END
}

bool ReplayReader::Open(const std::filesystem::path& path, std::string& error) {
    filePath = path;
    frameCount = 0;
    const std::string name = Describe(path);
    const auto open = [&](Lines& lines) {
        std::string reason;
        lines.file = OpenRegularFile(path, kMaxFileBytes, reason);
        if (lines.file) return true;
        // The "it does not exist" reason is left off, since the message already says the file
        // could not be opened.
        error = "Could not open the replay file: " + name + (reason == "it does not exist" ? "" : " (" + reason + ")");
        return false;
    };
    // The first pass checks every line and the END count, holding one frame at a time.
    auto checking = std::make_shared<Lines>();
    if (!open(*checking) || !ReadHeader(*checking, error)) return false;
    std::string frame;
    std::int64_t endCount = -1;
    // ReadFrame signals a fault only by setting error, so error must start out empty.
    error.clear();
    while (ReadFrame(*checking, frame, endCount, error)) ++frameCount;
    if (!error.empty()) return false;
    // An endCount still at -1 means the END line was never reached.
    if (endCount < 0) {
        error = "The replay file " + name + " is truncated: it ends after " + std::to_string(frameCount) +
                " frames without its END line (was the recording cut short?).";
        return false;
    }
    // For example END|3 after two frames is refused here.
    if (endCount != frameCount) {
        error = "The replay file " + name + " is damaged: its END line says " + std::to_string(endCount) +
                " frames, but it holds " + std::to_string(frameCount) + ".";
        return false;
    }
    // The second pass plays it, from its first frame.
    playing = std::make_shared<Lines>();
    return open(*playing) && ReadHeader(*playing, error);
}

bool ReplayReader::NextFrame(std::string& frame, std::string& error) {
    if (!playing) return false;
    std::int64_t endCount = -1;
    error.clear();
    if (ReadFrame(*playing, frame, endCount, error)) return true;
    // The first pass found the END line, so reaching the end of the file without it, and without a
    // fault, means the file was edited after Open.
    if (error.empty() && endCount < 0) error = "The replay file " + Describe(filePath) + " changed while it was replayed.";
    // Releasing the pass makes later calls return false at once.
    playing.reset();
    return false;
}

bool ReplayMatchesGame(const ReplayHeader& header, const std::filesystem::path& path, const std::string& gameName,
                       const std::string& mainClass, std::string& error) {
    // The header keeps its fields escaped, so the running game's fields are escaped the same way
    // before they are compared.
    const std::string expected = Escape(gameName) + "|" + Escape(mainClass);
    const std::string recorded = header.gameName + "|" + header.mainClass;
    if (recorded == expected) return true;
    error = "The replay file " + Describe(path) + " was recorded with another game (" + header.gameName + ", " +
            header.mainClass + "), not with " + gameName + " (" + mainClass + ").";
    return false;
}

std::uint64_t MakeRandomSeed() {
    std::random_device device;
    const std::uint64_t high = device();
    const std::uint64_t low = device();
    const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    // Two device() calls are combined into 64 bits, and the XOR with the clock count makes runs
    // differ even where random_device repeats its output.
    return ((high << 32) | low) ^ now;
}

}  // namespace Quorvane
