/*
 * Reads project.json into a ProjectConfig, key by key, with a hand-written search for "key": value
 * in the raw text rather than a full parse. CheckProjectJson supplies the offset of each top-level
 * key, and LoadProject reads those keys from that point on, so the top-level occurrence wins over
 * a nested one. Numbers are read as text and converted; a width, height or windowScale out of
 * range, or a number too large to convert, fails the load with a message naming the file position
 * and the allowed range. InitialWindowSize turns the loaded WindowSettings into the window's
 * opening pixel size.
 */
#include "project/ProjectConfig.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <string_view>
#include <exception>
#include <stdexcept>

#include "core/Files.h"
#include "core/Log.h"
#include "platform/KeyNames.h"
#include "project/ProjectJsonCheck.h"

namespace Quorvane {
namespace {

// The value shapes a key may have; each matches at a position or not.
enum class Shape { String, Digits, Decimal, Boolean };

// The six characters of C's isspace: blank, tab, newline, vertical tab, form feed and carriage
// return.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Matches the value of the given shape at text[at]; on success the value text
// goes to value. The shapes are those of the patterns "([^"]*)", ([0-9]+),
// (-?[0-9]+(?:\.[0-9]+)?) and (true|false).
bool MatchValue(const std::string& text, std::size_t at, Shape shape, std::string& value) {
    const std::size_t size = text.size();
    std::size_t end = at;
    switch (shape) {
        case Shape::String: {
            if (at >= size || text[at] != '"') return false;
            // A string ends at the next quote, so an escaped quote inside it closes the value
            // there.
            const std::size_t close = text.find('"', at + 1);
            if (close == std::string::npos) return false;
            value.assign(text, at + 1, close - at - 1);
            return true;
        }
        case Shape::Digits:
            while (end < size && IsDigit(text[end])) ++end;
            break;
        case Shape::Decimal: {
            if (end < size && text[end] == '-') ++end;
            const std::size_t digits = end;
            while (end < size && IsDigit(text[end])) ++end;
            // A lone "-" with no digits is not a number.
            if (end == digits) return false;
            // A dot counts only when a digit follows: "1." reads as "1", "-2.5x" as "-2.5".
            if (end + 1 < size && text[end] == '.' && IsDigit(text[end + 1])) {
                end += 2;
                while (end < size && IsDigit(text[end])) ++end;
            }
            break;
        }
        case Shape::Boolean:
            if (text.compare(at, 4, "true") == 0) end = at + 4;
            else if (text.compare(at, 5, "false") == 0) end = at + 5;
            break;
    }
    // Shared by the three non-string shapes: nothing consumed means no match.
    if (end == at) return false;
    value.assign(text, at, end - at);
    return true;
}

// The leftmost "key" followed by blanks, a colon, blanks and a value of the shape,
// as a regular-expression search for that sequence would find it. Written out by
// hand: the standard library's regex recurses per character and overflows the
// stack on long values.
bool Search(const std::string& json, const std::string& key, Shape shape, std::string& value,
            std::size_t* position = nullptr) {
    const std::string quotedKey = "\"" + key + "\"";
    // Each occurrence of the quoted key is tried in turn; one used as a value (no colon after it)
    // or followed by the wrong shape is skipped, so in "width": "big", … "width": 320 the second
    // one matches.
    for (std::size_t found = json.find(quotedKey); found != std::string::npos; found = json.find(quotedKey, found + 1)) {
        std::size_t at = found + quotedKey.size();
        while (at < json.size() && IsSpace(json[at])) ++at;
        if (at >= json.size() || json[at] != ':') continue;
        ++at;
        while (at < json.size() && IsSpace(json[at])) ++at;
        if (MatchValue(json, at, shape, value)) {
            // Offset of the value's first character in json, which OutOfRangeMessage turns into a
            // line and column.
            if (position != nullptr) *position = at;
            return true;
        }
    }
    return false;
}

// What a key may hold, for the message that rejects a value.
std::string AllowedRange(const std::string& key) {
    if (key == "width" || key == "height") {
        return "a whole number of pixels from " + std::to_string(kMinWindowSide) + " to " + std::to_string(kMaxWindowSide);
    }
    if (key == "windowScale") return "a whole number from 1 to " + std::to_string(kMaxWindowScale);
    if (key == "x" || key == "y" || key == "maxDeltaTime" || key == "fixedDeltaTime") {
        return "a number no larger than about 3.4e38";
    }
    // The range ReadJsonInt accepts for the remaining whole-number keys.
    return "a whole number from 0 to 4294967295";
}

// "FILE:LINE:COLUMN: "key" is VALUE, which is out of range; it must be ..."; the
// value as written when it can be found in the text, else as read.
std::string OutOfRangeMessage(const std::string& fileName, const std::string& fullJson, const std::string& text,
                              const std::string& key, Shape shape, const std::string& valueAsRead) {
    std::string value;
    std::size_t position = 0;
    std::string where = fileName;
    // Searched again to show the digits as written, e.g. 99999, rather than the number they
    // wrapped to.
    if (Search(text, key, shape, value, &position)) {
        // A text read from a top-level occurrence is a tail of the file.
        where = DescribePosition(fileName, fullJson, position + (fullJson.size() - text.size()));
    } else {
        value = valueAsRead;
    }
    return where + ": \"" + key + "\" is " + value + ", which is out of range; it must be " + AllowedRange(key) + ".";
}

// The scale a window opens with when project.json names none: small pixel-art
// sizes are made big enough to see, up to the default window's 1280x720.
std::int32_t DefaultWindowScale(const WindowSettings& settings) {
    if (settings.scaleMode == ScaleMode::None) return 1;
    // max with 1 keeps a zero or negative size from dividing by zero.
    const std::int32_t byWidth = 1280 / std::max(settings.width, 1);
    const std::int32_t byHeight = 720 / std::max(settings.height, 1);
    // Example: 320x180 gives 1280/320 = 4 and 720/180 = 4, so scale 4; 1920x1080 gives 0 and is
    // raised to 1.
    return std::clamp(std::min(byWidth, byHeight), 1, kMaxWindowScale);
}

}  // namespace

ClientSize InitialWindowSize(const WindowSettings& settings) {
    // 64-bit so that width times scale cannot overflow before clamping.
    const std::int64_t scale = settings.scaleMode == ScaleMode::None ? 1 : settings.windowScale.value_or(DefaultWindowScale(settings));
    const auto side = [&](std::int32_t logical) {
        // Each side is scaled, then clamped on its own to the allowed window range.
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(logical * scale, kMinWindowSide, kMaxWindowSide));
    };
    return {side(settings.width), side(settings.height)};
}

std::string ReadJsonString(const std::string& json, const std::string& key, const std::string& fallback) {
    std::string value;
    return Search(json, key, Shape::String, value) ? value : fallback;
}

std::int32_t ReadJsonInt(const std::string& json, const std::string& key, std::int32_t fallback) {
    std::string digits;
    // Only plain digits match, so a leading "-" is never read as part of the number.
    if (!Search(json, key, Shape::Digits, digits)) return fallback;
    // Read as unsigned 32-bit and reinterpret, so 4294967295 wraps to -1 the
    // same way on every platform; anything wider is an error.
    std::uint64_t value = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value, 10);
    if (result.ec != std::errc() || value > 0xFFFFFFFFull) {
        // The message must not contain "stof": LoadProject's handler looks for that word to tell
        // float failures from integer ones.
        throw std::out_of_range("stoul argument out of range");
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

float ReadJsonFloat(const std::string& json, const std::string& key, float fallback) {
    std::string text;
    if (!Search(json, key, Shape::Decimal, text)) return fallback;
    float value = 0.0f;
    // Fixed format matches the Decimal shape, which has no exponent; a value beyond float's range,
    // such as 1 followed by 40 zeros, fails here.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (result.ec != std::errc()) {
        throw std::out_of_range("stof argument out of range");
    }
    return value;
}

bool ReadJsonBool(const std::string& json, const std::string& key, bool fallback) {
    std::string value;
    return Search(json, key, Shape::Boolean, value) ? value == "true" : fallback;
}

Color ParseColor(const std::string& text, Color fallback) {
    // Only "#rrggbb" is accepted; any other length or a missing "#" keeps the fallback.
    if (text.size() != 7 || text[0] != '#') return fallback;
    std::uint8_t channels[3];
    for (int i = 0; i < 3; ++i) {
        try {
            // Each pair of hex digits is one channel, e.g. "#12141a" gives 0x12, 0x14, 0x1A; a
            // pair with no hex digit throws and keeps the fallback.
            channels[i] = static_cast<std::uint8_t>(std::stoul(text.substr(1 + 2 * i, 2), nullptr, 16) & 0xFF);
        } catch (const std::exception&) {
            return fallback;
        }
    }
    return Color{channels[0], channels[1], channels[2]};
}

bool LoadProject(const std::filesystem::path& projectPath, ProjectConfig& config) {
    // The key being read, and the text it is read from, for the out-of-range warning.
    std::string readingKey;
    // Points into fullJson or into a fromTopLevel entry; both are declared before the try, so the
    // pointer is still good in the handlers.
    const std::string* readingText = nullptr;
    std::string fileName;
    // Outside the handler: the warning in it still needs the texts.
    std::string fullJson;
    // Key to the file's text from that key's top-level offset to the end; a search there finds the
    // top-level occurrence first.
    std::map<std::string, std::string> fromTopLevel;
    try {
        const std::filesystem::path root = std::filesystem::weakly_canonical(std::filesystem::absolute(projectPath));
        const std::filesystem::path projectFile = root / "project.json";
        fullJson = ReadTextFile(projectFile);
        fileName = PathToString(projectFile);
        const ProjectJsonCheck check = CheckProjectJson(fullJson, fileName);
        // Each key is read from the whole text, or from its top-level occurrence
        // when a nested object would otherwise win.
        for (const auto& [key, offset] : check.topLevelOffsets) fromTopLevel[key] = fullJson.substr(offset);
        // Records the key and its text before each read, so a conversion that throws can be
        // reported against the right key and text.
        const auto from = [&](const std::string& key) -> const std::string& {
            readingKey = key;
            const auto found = fromTopLevel.find(key);
            readingText = found == fromTopLevel.end() ? &fullJson : &found->second;
            return *readingText;
        };

        std::filesystem::path folder = root;
        if (!folder.has_filename()) folder = folder.parent_path();
        // A project without "name" takes its folder's name; the trailing-separator case is handled
        // as above.
        config.name = ReadJsonString(from("name"), "name", PathToString(folder.filename()));
        config.projectRoot = root;
        config.mainClass = ReadJsonString(from("mainClass"), "mainClass", config.mainClass);
        config.startScene = ReadJsonString(from("startScene"), "startScene", config.startScene);
        config.mainAssemblyPath = ResolvePath(root, std::filesystem::u8path(ReadJsonString(from("mainAssembly"), "mainAssembly", "")));

        WindowSettings& window = config.windowSettings;
        window.width = ReadJsonInt(from("width"), "width", window.width);
        window.height = ReadJsonInt(from("height"), "height", window.height);
        // Width is checked before height, so only the first bad side is reported; a wrapped value
        // such as -1 shows as 4294967295 when the text cannot be found.
        for (const auto& [key, side] : {std::pair<const char*, std::int32_t>{"width", window.width}, {"height", window.height}}) {
            if (side < kMinWindowSide || side > kMaxWindowSide) {
                LogError(OutOfRangeMessage(fileName, fullJson, from(key), key, Shape::Digits,
                                           std::to_string(static_cast<std::uint32_t>(side))));
                return false;
            }
        }
        // windowScale is only set when written as digits; otherwise it stays empty and
        // DefaultWindowScale chooses later.
        if (std::string given; Search(from("windowScale"), "windowScale", Shape::Digits, given)) {
            const std::int32_t scale = ReadJsonInt(from("windowScale"), "windowScale", 0);
            // Example: 0 is rejected, as is any value above kMaxWindowScale.
            if (scale < 1 || scale > kMaxWindowScale) {
                LogError(OutOfRangeMessage(fileName, fullJson, from("windowScale"), "windowScale", Shape::Digits,
                                           std::to_string(static_cast<std::uint32_t>(scale))));
                return false;
            }
            window.windowScale = scale;
        }
        window.title = ReadJsonString(from("title"), "title", window.title);
        const std::string scaleMode = ReadJsonString(from("scaleMode"), "scaleMode", "none");
        // An unknown mode logs a warning and leaves window.scaleMode as it was.
        if (const auto mode = ParseScaleMode(scaleMode)) {
            window.scaleMode = *mode;
        } else {
            LogWarn("Unknown scaleMode \"" + scaleMode + "\" in project.json; using \"none\" (the others are "
                    "\"letterbox\", \"integer\" and \"stretch\").");
        }
        window.resizable = ReadJsonBool(from("resizable"), "resizable", window.resizable);
        window.fullscreen = ReadJsonBool(from("fullscreen"), "fullscreen", window.fullscreen);
        window.cursorVisible = ReadJsonBool(from("cursorVisible"), "cursorVisible", window.cursorVisible);
        // Runs after both windowScale and scaleMode are read, since the rule needs both.
        if (window.windowScale && window.scaleMode == ScaleMode::None) {
            LogWarn("\"windowScale\" in project.json only sizes the window under a scaleMode (\"letterbox\", \"integer\" "
                    "or \"stretch\"); without one the game draws at the window's own size, so it is ignored.");
            window.windowScale.reset();
        }
        // The fallback text is parsed the same way, and a malformed color keeps the config's
        // current one.
        config.backgroundColor = ParseColor(ReadJsonString(from("backgroundColor"), "backgroundColor", "#12141a"), config.backgroundColor);
        config.pixelPerfect = ReadJsonBool(from("pixelPerfect"), "pixelPerfect", config.pixelPerfect);
        config.targetFps = ReadJsonInt(from("targetFps"), "targetFps", config.targetFps);
        config.enableFrameLimiter = ReadJsonBool(from("enableFrameLimiter"), "enableFrameLimiter", config.enableFrameLimiter);
        config.overlapFrames = ReadJsonBool(from("overlapFrames"), "overlapFrames", config.overlapFrames);
        config.maxDeltaTime = ReadJsonFloat(from("maxDeltaTime"), "maxDeltaTime", config.maxDeltaTime);

        // Defaults to 60, so fixedDeltaTime is only read when fixedPhysicsFps is written as 0 or
        // as a value that wraps to a negative; 50 gives 0.02.
        const std::int32_t fixedPhysicsFps = ReadJsonInt(from("fixedPhysicsFps"), "fixedPhysicsFps", 60);
        if (fixedPhysicsFps > 0) {
            config.fixedDeltaTime = 1.0f / static_cast<float>(fixedPhysicsFps);
        } else {
            config.fixedDeltaTime = ReadJsonFloat(from("fixedDeltaTime"), "fixedDeltaTime", config.fixedDeltaTime);
        }
        const std::string overlayKey = ReadJsonString(from("overlayKey"), "overlayKey", "F3");
        if (!ParseOverlayKey(overlayKey, config.overlayKey)) {
            LogWarn("Unknown overlayKey \"" + overlayKey + "\" in project.json; using \"F3\" (give \"F1\" to \"F24\", "
                    "a virtual-key code such as \"114\", or \"none\").");
        }
        // An absent or empty icon leaves config.icon untouched.
        if (const std::string icon = ReadJsonString(from("icon"), "icon", ""); !icon.empty()) {
            config.icon = ResolvePath(root, std::filesystem::u8path(icon));
        }
        // x and y default to 0, not to the config's earlier values.
        config.x = ReadJsonFloat(from("x"), "x", 0.0f);
        config.y = ReadJsonFloat(from("y"), "y", 0.0f);
    } catch (const std::out_of_range& error) {
        // Our words and the range, not the conversion's ("stoul argument out of range").
        const Shape shape = std::string_view(error.what()).find("stof") != std::string_view::npos ? Shape::Decimal : Shape::Digits;
        LogError(OutOfRangeMessage(fileName, fullJson, readingText != nullptr ? *readingText : fullJson, readingKey, shape, "?"));
        return false;
    } catch (const std::exception& error) {
        LogError(error.what());
        return false;
    }
    // Checked after all reads: a project must name mainClass, or the config must already have one.
    if (config.mainClass.empty()) {
        LogError("project.json must define mainClass.");
        return false;
    }
    return true;
}

}  // namespace Quorvane
