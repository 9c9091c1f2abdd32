/*
 * Turns a game's name into a folder name that both Windows and Linux accept, finds the per-user
 * folder for its logs, and names, prunes and creates the log file of each run. SafeFolderName
 * works on code points: Decode splits the UTF-8 text, each point is checked and counted in UTF-16
 * units, and Encode writes the survivors back as UTF-8. GameFolderName picks the raw name from
 * project.json and passes it through SafeFolderName. OpenRunLog relies on LogFileName and
 * IsRunLogName agreeing on one fixed-width shape, so that sorting the names puts runs in start
 * order.
 */
#include "project/PlayerFolders.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "project/ProjectConfig.h"

namespace Quorvane {
namespace {

// Above 0x10FFFF, so it can never be a real code point; IsForbidden turns it into "_", so it never
// reaches Encode.
constexpr char32_t kNotUtf8 = 0xFFFFFFFF;

// Code points of the text; a byte that starts no valid sequence is kNotUtf8.
std::vector<char32_t> Decode(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length; a stray continuation byte (10xxxxxx) or a byte
        // from 0xF8 up gives 0, which marks it invalid.
        std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
        char32_t point = length == 1 ? byte : length == 2 ? byte & 0x1F : length == 3 ? byte & 0x0F : byte & 0x07;
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            // Each following byte must be 10xxxxxx; its low six bits are shifted in.
            valid = (next & 0xC0) == 0x80;
            point = (point << 6) | (next & 0x3F);
        }
        // Overlong forms and surrogates are not characters either.
        constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // Example: C0 AF decodes to 0x2F, below the 0x80 smallest for two bytes, so it is
        // overlong; kSmallest[0] keeps the lookup in range when length is 0.
        valid = valid && point >= kSmallest[length] && point <= 0x10FFFF && !(point >= 0xD800 && point <= 0xDFFF);
        out.push_back(valid ? point : kNotUtf8);
        // An invalid sequence gives one kNotUtf8 and moves on a single byte, so C0 AF becomes two
        // of them; each later becomes "_".
        i += valid ? length : 1;
    }
    return out;
}

// Expects a valid code point; e.g. U+00E9 gives 0xC3 0xA9.
void Encode(char32_t point, std::string& out) {
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

// .NET's char.IsWhiteSpace, which string.Trim() removes.
bool IsWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool IsForbidden(char32_t c) {
    // The control characters below 32, DEL, the nine characters either system forbids in names,
    // and undecodable bytes.
    return c == kNotUtf8 || c < 32 || c == 127 || std::u32string_view(U"<>:\"/\\|?*").find(c) != std::u32string_view::npos;
}

bool IsDeviceName(std::u32string_view stem) {
    static constexpr std::array<std::u32string_view, 22> kDevices = {
        U"CON",  U"PRN",  U"AUX",  U"NUL",  U"COM1", U"COM2", U"COM3", U"COM4", U"COM5", U"COM6", U"COM7",
        U"COM8", U"COM9", U"LPT1", U"LPT2", U"LPT3", U"LPT4", U"LPT5", U"LPT6", U"LPT7", U"LPT8", U"LPT9"};
    // Only ASCII letters are upper-cased, so "lpt1" matches while non-ASCII look-alikes do not.
    std::u32string upper(stem);
    for (char32_t& c : upper) {
        if (c >= U'a' && c <= U'z') c -= U'a' - U'A';
    }
    return std::find(kDevices.begin(), kDevices.end(), upper) != kDevices.end();
}

// A top-level text value of the parsed file, as the C# side reads it.
std::optional<std::string> TopLevelText(const nlohmann::json& root, const char* key) {
    const auto found = root.find(key);
    // A value of any other JSON type counts as absent, so the caller falls back to the next key.
    if (found == root.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace

std::string SafeFolderName(std::string_view name) {
    std::vector<char32_t> points = Decode(name);
    auto first = std::find_if_not(points.begin(), points.end(), IsWhiteSpace);
    // Searches backwards from the end but stops at first, so an all-white-space name gives an
    // empty range rather than crossing over.
    auto last = std::find_if_not(points.rbegin(), std::make_reverse_iterator(first), IsWhiteSpace).base();
    std::u32string safe;
    std::size_t units = 0;  // UTF-16 units, which the C# rule counts
    for (auto it = first; it != last; ++it) {
        // Code points above 0xFFFF take a surrogate pair in UTF-16; kNotUtf8 counts as the single
        // "_" it becomes.
        const std::size_t width = *it > 0xFFFF && *it != kNotUtf8 ? 2 : 1;
        // A pair that would be cut in two is left out whole.
        if (units + width > 64) break;
        units += width;
        safe += IsForbidden(*it) ? U'_' : *it;
    }
    while (!safe.empty() && (safe.back() == U'.' || safe.back() == U' ')) safe.pop_back();
    safe.erase(0, std::min(safe.find_first_not_of(U' '), safe.size()));
    // Also catches the empty result, e.g. "..." loses every dot at the line above and becomes
    // "Game".
    if (safe.find_first_not_of(U"._") == std::u32string::npos) return "Game";
    // The stem runs up to the first dot, or is the whole name when there is none, so "lpt1.txt"
    // becomes "_lpt1.txt".
    if (IsDeviceName(std::u32string_view(safe).substr(0, safe.find(U'.')))) safe.insert(safe.begin(), U'_');
    std::string out;
    for (const char32_t c : safe) Encode(c, out);
    return out;
}

std::string GameFolderName(const std::filesystem::path& projectRoot) {
    std::filesystem::path folder = projectRoot;
    // A root given with a trailing separator has an empty filename; its parent holds the folder's
    // real name.
    if (!folder.has_filename()) folder = folder.parent_path();
    std::string name = PathToString(folder.filename());
    try {
        const std::string text = ReadTextFile(projectRoot / "project.json");
        // Parsed with comments allowed and without throwing; a syntax error yields a non-object
        // value, which sends the text to the pattern search below.
        const nlohmann::json root = nlohmann::json::parse(text, nullptr, false, true);
        if (root.is_object()) {
            // A "name" that is not a string falls through to "title", then to the folder name.
            name = TopLevelText(root, "name").value_or(TopLevelText(root, "title").value_or(name));
        } else {
            // A broken file is when the player's log matters most: its name is
            // still found the way the runtime reads every key.
            name = ReadJsonString(text, "name", ReadJsonString(text, "title", name));
        }
    } catch (const std::exception&) {
        // No readable project.json: the folder's name.
    }
    // Every path, including a thrown read, ends here, so the result is always a safe name.
    return SafeFolderName(name);
}

std::optional<std::filesystem::path> PlayerLogFolder(bool windows, const EnvironmentReader& environment,
                                                     const std::string& safeGameName) {
    if (windows) {
        // Falls back to USERPROFILE\AppData\Local when LOCALAPPDATA is unset.
        std::optional<std::filesystem::path> local = environment("LOCALAPPDATA");
        if (!local) {
            const auto profile = environment("USERPROFILE");
            if (!profile) return std::nullopt;
            local = *profile / "AppData" / "Local";
        }
        // u8path reads the name as UTF-8, which SafeFolderName produced, rather than in the narrow
        // system encoding.
        return *local / std::filesystem::u8path(safeGameName) / "logs";
    }
    // A relative XDG_STATE_HOME is ignored and the HOME default is used instead.
    if (const auto state = environment("XDG_STATE_HOME"); state && state->is_absolute()) {
        return *state / std::filesystem::u8path(safeGameName);
    }
    const auto home = environment("HOME");
    if (!home) return std::nullopt;
    return *home / ".local" / "state" / std::filesystem::u8path(safeGameName);
}

std::string LogFileName(const std::tm& localTime, int sameSecond) {
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0; the zero-padded fixed widths make names sort in
    // time order.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d_%02d-%02d-%02d", localTime.tm_year + 1900, localTime.tm_mon + 1,
                  localTime.tm_mday, localTime.tm_hour, localTime.tm_min, localTime.tm_sec);
    std::string name = text;
    // The first run of a second has no suffix; the second gets "_2".
    if (sameSecond > 1) name += "_" + std::to_string(sameSecond);
    return name + ".log";
}

bool IsRunLogName(std::string_view fileName) {
    // "dddd-dd-dd_dd-dd-dd" then optionally "_" and digits, then ".log".
    constexpr std::string_view kShape = "dddd-dd-dd_dd-dd-dd";
    // 23 characters are the least: the 19 of the time part and ".log".
    if (fileName.size() < kShape.size() + 4 || fileName.substr(fileName.size() - 4) != ".log") return false;
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        const char c = fileName[i];
        if (kShape[i] == 'd' ? !(c >= '0' && c <= '9') : c != kShape[i]) return false;
    }
    const std::string_view rest = fileName.substr(kShape.size(), fileName.size() - 4 - kShape.size());
    if (rest.empty()) return true;
    // An optional suffix is "_" and at least one digit, so "…_.log" is rejected.
    return rest.size() >= 2 && rest[0] == '_' &&
           std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool OpenRunLog(const std::filesystem::path& folder, const std::tm& localTime, std::size_t keep, OpenedLog& opened,
                std::string& reason) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // A path that exists as a file makes create_directories report no error, so the folder check
    // is still needed.
    if (error || !std::filesystem::is_directory(folder, error)) {
        reason = error ? error.message() : "it is not a folder";
        return false;
    }
    std::vector<std::filesystem::path> runs;
    // A listing error only ends the scan; pruning is skipped in part, not the run.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        if (IsRunLogName(PathToString(it->path().filename())) && it->is_regular_file(ignored)) runs.push_back(it->path());
    }
    // Names sort in start order, so the oldest come first.
    std::sort(runs.begin(), runs.end());
    // Room is left for the new log: with 6 runs and keep 5, old is 2, leaving 4 plus the new one;
    // keep 0 gives one more than the runs, and the loop's second bound stops at the end.
    const std::size_t old = runs.size() + 1 > keep ? runs.size() + 1 - keep : 0;
    for (std::size_t i = 0; i < old && i < runs.size(); ++i) {
        // A log another running copy of the game still holds open stays; that is all.
        std::error_code ignored;
        std::filesystem::remove(runs[i], ignored);
    }
    // Tries "_2" up to "_100" when earlier names of the same second exist.
    for (int sameSecond = 1; sameSecond <= 100; ++sameSecond) {
        const std::filesystem::path path = folder / LogFileName(localTime, sameSecond);
        if (std::filesystem::exists(path, error)) continue;
        opened.file = OpenFile(path, "wb");
        if (!opened.file) {
            // The reason is built from errno as it stands after the open.
            reason = std::generic_category().message(errno);
            return false;
        }
        opened.path = path;
        return true;
    }
    reason = "more than 100 runs started in the same second";
    return false;
}

}  // namespace Quorvane
