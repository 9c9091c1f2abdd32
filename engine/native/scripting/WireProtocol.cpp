/*
 * Turns lines received from the script host into changes to the shared ProtocolState, and writes
 * the FRAME line sent each frame. HandleLine picks a handler by the line's tag. SPRITE lines first
 * try a one-pass scanner and fall back to splitting into state.fields and reading them through
 * BaseReader; the other drawing tags split and read the same way. LOG and ERROR lines release any
 * held lines before logging, and unknown lines are logged or held. The drawing handlers add
 * nothing to the snapshot for a malformed line.
 */
#include "scripting/WireProtocol.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <optional>

#include "core/Files.h"
#include "core/Log.h"
#include "core/Numbers.h"
#include "scripting/FieldReader.h"

namespace Quorvane {
namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
    // substr clamps to the text's length, so text shorter than the prefix compares unequal instead
    // of throwing.
    return text.substr(0, prefix.size()) == prefix;
}

// Only these two spellings count; "1", "TRUE" or an empty field read as false.
bool ParseFlag(std::string_view field) { return field == "True" || field == "true"; }

// The base lines' fields: any number, colour channels taken modulo 256.
class BaseReader : public FieldReader {
public:
    explicit BaseReader(ProtocolState& state) : FieldReader(state) {}

    Color ColorAt(std::size_t first) {
        // Only the low byte is kept, so 300 gives 44 and -1 gives 255 rather than the line being
        // refused.
        const auto channel = [&](std::size_t index) { return static_cast<std::uint8_t>(Int(index) & 0xFF); };
        Color color;
        color.r = channel(first);
        color.g = channel(first + 1);
        color.b = channel(first + 2);
        return color;
    }
    // Field 0 is the tag: fields 1 to 4 are x, y, width and height, and 5 to 7 the colour. Callers
    // read every field and check Ok once afterwards.
    RectCommand Rect() {
        RectCommand rect;
        rect.x = Float(1);
        rect.y = Float(2);
        rect.width = Float(3);
        rect.height = Float(4);
        rect.color = ColorAt(5);
        return rect;
    }
};

// A crash dump can be long; the first lines say what happened, and the rest
// is logged as it comes instead of piling up.
constexpr std::size_t kMaxHeldLines = 200;

// substr(4) skips "LOG|". A line with no second bar is dropped. Any level but Warn and Error,
// empty included, logs as Info, and only Error lines add to errorLines.
void ParseLogLine(ProtocolState& state, std::string_view line) {
    const std::string_view rest = line.substr(4);
    const std::size_t bar = rest.find('|');
    if (bar == std::string_view::npos) return;
    const std::string_view level = rest.substr(0, bar);
    const std::string_view message = rest.substr(bar + 1);
    // Releasing held lines first keeps the log in arrival order: lines held earlier come out
    // before this one.
    ReleaseHeldLines(state, false);
    if (level == "Warn") {
        LogHostLine(state, HostLogLevel::Warn, message);
    } else if (level == "Error") {
        ++state.errorLines;
        LogHostLine(state, HostLogLevel::Error, message);
    } else {
        LogHostLine(state, HostLogLevel::Info, message);
    }
}

void ParseRectLine(ProtocolState& state, std::vector<RectCommand>& list) {
    // Eight fields are the tag, four numbers and three channels, e.g. "RECT|0|0|10|10|255|0|0". A
    // trailing bar adds no field, so that line with a final "|" passes too. The list parameter
    // lets one parser fill both rects and debugRects.
    if (state.fields.size() != 8) return;
    BaseReader reader(state);
    const RectCommand rect = reader.Rect();
    if (reader.Ok()) list.push_back(rect);
}

void ParseSpriteLine(ProtocolState& state) {
    const std::vector<std::string_view>& fields = state.fields;
    // Nine fields are a rect plus the texture; eleven add flipX and flipY. Ten, a single flag, is
    // refused.
    if (fields.size() != 9 && fields.size() != 11) return;
    BaseReader reader(state);
    const RectCommand rect = reader.Rect();
    if (!reader.Ok()) return;
    const ResolvedPath* texture = ResolveTexture(state, fields[8]);
    // A texture that does not resolve drops the whole sprite; nothing is added.
    if (texture == nullptr) return;
    SpriteCommand& sprite = state.snapshot.sprites.emplace_back();
    sprite.x = rect.x;
    sprite.y = rect.y;
    sprite.width = rect.width;
    sprite.height = rect.height;
    sprite.color = rect.color;
    sprite.texturePath = texture->shared;
    // With nine fields the flips keep SpriteCommand's defaults.
    if (fields.size() == 11) {
        sprite.flipX = ParseFlag(fields[9]);
        sprite.flipY = ParseFlag(fields[10]);
    }
}

// The SPRITE line of a busy frame ("SPRITE|12.5|40|32|32|255|255|255|#3|false|false")
// in one pass, each number read up to the bar that ends it. Anything else (another
// number form, other fields, an empty path) returns false with nothing changed, for
// the general path, which reads the same values from such a line.
bool ParseCommonSpriteLine(ProtocolState& state, std::string_view line) {
    // HandleLine has already matched "SPRITE|", so these seven bytes are present.
    const char* p = line.data() + 7;  // past "SPRITE|"
    const char* const end = line.data() + line.size();
    // Accepts a scan only if it stopped exactly on a bar, then steps past that bar; a null result,
    // the line's end or any other character fails the fast path.
    const auto field = [&](const char* after) {
        if (after == nullptr || after == end || *after != '|') return false;
        p = after + 1;
        return true;
    };
    float rect[4];
    for (float& value : rect) {
        // Each scanner returns where its number stopped, so "12.5|40|32|32|" moves p field by
        // field without splitting.
        if (!field(ScanPlainDecimal(p, end, value))) return false;
    }
    std::int32_t channels[3];
    for (std::int32_t& value : channels) {
        if (!field(ScanShortInt(p, end, value))) return false;
    }
    // The path runs to the next bar, or to the end of the line when no flags follow.
    const char* const pathEnd = std::find(p, end, '|');
    const std::string_view path(p, static_cast<std::size_t>(pathEnd - p));
    bool flipX = false, flipY = false;
    if (pathEnd != end) {
        const std::string_view flags(pathEnd + 1, static_cast<std::size_t>(end - pathEnd - 1));
        const std::size_t bar = flags.find('|');
        // Flags must be exactly two non-empty parts: "false|false" passes, while "false|",
        // "|false" and "a|b|c" return false and leave the line to the general path.
        if (bar == std::string_view::npos || bar == 0 || bar + 1 == flags.size() ||
            flags.find('|', bar + 1) != std::string_view::npos) {
            return false;
        }
        flipX = ParseFlag(flags.substr(0, bar));
        flipY = ParseFlag(flags.substr(bar + 1));
    }
    if (path.empty()) return false;
    const ResolvedPath* texture = ResolveTexture(state, path);
    // Returning true stops HandleLine from parsing the line again through the general path.
    if (texture == nullptr) return true;  // dropped, as the general path drops it
    SpriteCommand& sprite = state.snapshot.sprites.emplace_back();
    sprite.x = rect[0];
    sprite.y = rect[1];
    sprite.width = rect[2];
    sprite.height = rect[3];
    // Masking with 0xFF matches BaseReader::ColorAt, so both paths give the same colour for the
    // same line.
    sprite.color = Color{static_cast<std::uint8_t>(channels[0] & 0xFF), static_cast<std::uint8_t>(channels[1] & 0xFF),
                         static_cast<std::uint8_t>(channels[2] & 0xFF)};
    sprite.texturePath = texture->shared;
    sprite.flipX = flipX;
    sprite.flipY = flipY;
    return true;
}

void ParseCameraLine(ProtocolState& state) {
    const std::vector<std::string_view>& fields = state.fields;
    // Three to five fields set only the position; six or more also set zoom and view size, and
    // fields past the sixth are ignored.
    if (fields.size() < 3) return;
    BaseReader reader(state);
    // Starting from the current camera keeps values a short line does not send, and assigning only
    // when Ok leaves the camera whole after a bad number.
    CameraState camera = state.snapshot.camera;
    camera.x = reader.Float(1);
    camera.y = reader.Float(2);
    if (fields.size() >= 6) {
        camera.zoom = reader.Float(3);
        camera.viewWidth = reader.Float(4);
        camera.viewHeight = reader.Float(5);
    }
    if (reader.Ok()) state.snapshot.camera = camera;
}

void ParseColliderLine(ProtocolState& state) {
    // The six fields are the tag, id, x, y, width and height.
    if (state.fields.size() != 6) return;
    BaseReader reader(state);
    ColliderCommand collider;
    collider.id = reader.Int(1);
    collider.x = reader.Float(2);
    collider.y = reader.Float(3);
    collider.width = reader.Float(4);
    collider.height = reader.Float(5);
    if (reader.Ok()) state.snapshot.colliders.push_back(collider);
}

}  // namespace

// The fields are views into line, so the line's storage must outlive them. "A||1" gives "A", ""
// and "1"; "|" gives one empty field; an empty line gives none.
void SplitFields(std::string_view line, std::vector<std::string_view>& fields) {
    // clear keeps the vector's capacity, so reusing state.fields line after line does not
    // reallocate.
    fields.clear();
    // Fields are a few bytes long: a plain scan beats a library search per field.
    const char* const data = line.data();
    const std::size_t size = line.size();
    std::size_t start = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] != '|') continue;
        fields.emplace_back(data + start, i - start);
        start = i + 1;
    }
    if (start < size) fields.emplace_back(data + start, size - start);
}

// Order matters. EXTENSIONS is recognised before extended lines are tried. Once any extension is
// declared, its handler sees each line before the base tags below, so it can claim a line first. A
// line no branch takes falls to the last branch.
void HandleLine(ProtocolState& state, std::string_view line) {
    // Most lines of a busy frame are SPRITE lines, and no other tag, base or
    // extended, starts with them: they are tried first.
    if (StartsWith(line, "SPRITE|")) {
        if (ParseCommonSpriteLine(state, line)) return;
        SplitFields(line, state.fields);
        ParseSpriteLine(state);
    } else if (line == "READY") {
        state.ready = true;
    } else if (line == "STARTED") {
        state.started = true;
        // Only STARTED and END_FRAME add to answersRead.
        ++state.answersRead;
    } else if (line == "END_FRAME") {
        state.frameEnded = true;
        ++state.answersRead;
    } else if (StartsWith(line, "EXTENSIONS|")) {
        // Declared once at start-up; deliberately silent.
        state.extensions = ParseExtensionList(line.substr(11));
    } else if (state.extensions.Any() && HandleExtendedLine(state, line)) {
    } else if (StartsWith(line, "LOG|")) {
        ParseLogLine(state, line);
    } else if (StartsWith(line, "RECT|")) {
        SplitFields(line, state.fields);
        ParseRectLine(state, state.snapshot.rects);
    } else if (StartsWith(line, "CAMERA|")) {
        SplitFields(line, state.fields);
        ParseCameraLine(state);
    } else if (StartsWith(line, "COLLIDER|")) {
        SplitFields(line, state.fields);
        ParseColliderLine(state);
    } else if (StartsWith(line, "DEBUG_RECT|")) {
        SplitFields(line, state.fields);
        ParseRectLine(state, state.snapshot.debugRects);
    } else if (StartsWith(line, "ERROR|")) {
        ReleaseHeldLines(state, false);
        ++state.errorLines;
        // Unlike LOG, the whole text after "ERROR|" is logged, with no level field to parse.
        LogHostLine(state, HostLogLevel::Error, line.substr(6));
    } else if (!line.empty()) {
        // When not holding, an unknown line is logged at once, cut to kMaxHostLogLineBytes and
        // tagged as host output.
        if (!state.holdUnknownLines) {
            LogHostLine(state, HostLogLevel::Info, "[ScriptHost] " + CutText(line, kMaxHostLogLineBytes));
            return;
        }
        // Once 200 lines are held they are released before the next is added, so the held buffer
        // stays bounded.
        if (state.heldLines.size() >= kMaxHeldLines) ReleaseHeldLines(state, false);
        state.heldLines.push_back(CutText(line, kMaxHostLogLineBytes));
    }
}

namespace {

void AppendInt(std::string& out, std::int64_t value) {
    // 24 bytes cover the longest int64, "-9223372036854775808", which is 20 characters.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

}  // namespace

void AppendFrameLine(std::string& out, float deltaTime, const InputState& input) {
    out += "FRAME|";
    // What a default-configured stream writes (%g, 6 digits), without a stream:
    // to_chars ignores the locale and allocates nothing.
    char number[32];
    // Six significant digits: 1/60 is written "0.0166667" and 0.00001 "1e-05".
    const auto written = std::to_chars(number, number + sizeof number, deltaTime, std::chars_format::general, 6);
    out.append(number, written.ptr);
    out += '|';
    // A few pressed keys fit a string's inline buffer: no allocation.
    out += input.FormatPressedKeys();
    out += '|';
    AppendInt(out, input.GetMouseX());
    out += ',';
    AppendInt(out, input.GetMouseY());
    out += '|';
    out += input.FormatPressedButtons();
}

// Allocates a new string on each call; AppendFrameLine lets a caller reuse its buffer.
std::string ComposeFrameLine(float deltaTime, const InputState& input) {
    std::string command;
    AppendFrameLine(command, deltaTime, input);
    return command;
}

}  // namespace Quorvane
