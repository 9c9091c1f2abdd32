/*
 * Parses the draw extension's rectangle, sprite and text lines into DrawItems for the frame
 * snapshot. DrawReader reads the shared head (layer, space, position, size, colour) with range
 * checks; each parser checks the field count, reads, and pushes the item only if nothing faulted.
 * Sprite and text lines resolve their texture or font path into the frame's strings, and text is
 * unescaped straight into the snapshot's string buffer and located by offset and length.
 */
#include "scripting/DrawLines.h"

#include <cmath>
#include <optional>
#include <string>

#include "scripting/FieldReader.h"

namespace Quorvane {
namespace {

// Beyond this a text is cut: a host cannot make one line rasterise megabytes of glyphs.
constexpr std::size_t kMaxTextBytes = 64 * 1024;

// Bits of the XSPRITE flags field; all five together make 31, the highest value the field accepts.
enum SpriteFlags : std::int32_t {
    kFlipX = 1,
    kFlipY = 2,
    kSmooth = 4,
    kHasSource = 8,
    kHasOrigin = 16,
};

// The fields every drawable of the "draw" extension shares.
class DrawReader : public FieldReader {
public:
    using FieldReader::FieldReader;

    std::int32_t Layer(std::size_t index) { return Int(index, "layer", INT32_MIN, INT32_MAX); }
    DrawSpace Space(std::size_t index) { return static_cast<DrawSpace>(Int(index, "space", 0, 1)); }
    ColorA Colour(std::size_t first) {
        ColorA color;
        // Each channel is range-checked to 0..255 before the cast, so no value wraps.
        color.r = static_cast<std::uint8_t>(Int(first, "red", 0, 255));
        color.g = static_cast<std::uint8_t>(Int(first + 1, "green", 0, 255));
        color.b = static_cast<std::uint8_t>(Int(first + 2, "blue", 0, 255));
        color.a = static_cast<std::uint8_t>(Int(first + 3, "alpha", 0, 255));
        return color;
    }
    // layer|space|x|y|width|height|r|g|b|a from field 1 on: the head of XRECT,
    // XDEBUG_RECT and XSPRITE.
    DrawItem Placed(DrawKind kind) {
        DrawItem item;
        item.kind = kind;
        item.layer = Layer(1);
        item.space = Space(2);
        item.x = Float(3, "x");
        item.y = Float(4, "y");
        item.width = Float(5, "width");
        item.height = Float(6, "height");
        item.color = Colour(7);
        return item;
    }
};

// TAG|layer|space|x|y|width|height|r|g|b|a
void ParseBoxLine(ProtocolState& state, std::string_view line, std::string_view tag, DrawKind kind) {
    SplitFields(line, state.fields);
    DrawReader reader(state, tag);
    // Tag plus ten fields; fields 1 to 10 are the Placed head.
    if (!reader.Count(11)) return;
    const DrawItem item = reader.Placed(kind);
    if (reader.Ok()) state.snapshot.items.push_back(item);
}

// The n-th "|" of a line, or npos.
std::size_t NthBar(std::string_view line, int n) {
    // Example: for "A|B|C" and n 2 the search finds 1, then resumes at 2 and finds 3; n 0 or too
    // few bars give npos.
    std::size_t at = std::string_view::npos;
    for (int i = 0; i < n; ++i) {
        at = line.find('|', at == std::string_view::npos ? 0 : at + 1);
        if (at == std::string_view::npos) break;
    }
    return at;
}

}  // namespace

void AppendUnescapedText(std::string_view escaped, std::string& out) {
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        // A backslash before n or another backslash is consumed with it; "\t" or a final lone
        // backslash is copied as is.
        if (c == '\\' && i + 1 < escaped.size() && (escaped[i + 1] == 'n' || escaped[i + 1] == '\\')) {
            out += escaped[i + 1] == 'n' ? '\n' : '\\';
            ++i;
        } else {
            out += c;
        }
    }
}

void ParseExtendedRectLine(ProtocolState& state, std::string_view line) {
    ParseBoxLine(state, line, "XRECT", DrawKind::Rect);
}

void ParseExtendedDebugRectLine(ProtocolState& state, std::string_view line) {
    ParseBoxLine(state, line, "XDEBUG_RECT", DrawKind::DebugRect);
}

// XSPRITE|layer|space|x|y|w|h|r|g|b|a|flags|sx|sy|sw|sh|rotation|ox|oy|texture
void ParseExtendedSpriteLine(ProtocolState& state, std::string_view line) {
    SplitFields(line, state.fields);
    DrawReader reader(state, "XSPRITE");
    // Tag plus 19 fields: the ten of the head, then flags, the source rectangle, rotation, origin
    // and, at index 19, the texture.
    if (!reader.Count(20)) return;
    DrawItem item = reader.Placed(DrawKind::Sprite);
    const std::int32_t flags = reader.Int(11, "flags", 0, 31);
    item.sourceX = reader.Float(12, "source x");
    item.sourceY = reader.Float(13, "source y");
    item.sourceWidth = reader.Float(14, "source width");
    item.sourceHeight = reader.Float(15, "source height");
    item.rotation = reader.Float(16, "rotation");
    item.originX = reader.Float(17, "origin x");
    item.originY = reader.Float(18, "origin y");
    // The texture is checked only after all numbers read, so a numeric fault is the one reported.
    if (!reader.Ok()) return;
    if (state.fields[19].empty()) {
        reader.Fault("the texture is empty");
        return;
    }
    const ResolvedPath* texture = ResolveTexture(state, state.fields[19]);
    if (texture == nullptr) {
        reader.Fault("the texture path cannot be resolved");
        return;
    }
    item.flipX = (flags & kFlipX) != 0;
    item.flipY = (flags & kFlipY) != 0;
    item.smooth = (flags & kSmooth) != 0;
    item.hasSource = (flags & kHasSource) != 0;
    item.hasOrigin = (flags & kHasOrigin) != 0;
    item.path = FramePathText(state.snapshot, *texture);
    state.snapshot.items.push_back(item);
}

// XTEXT|layer|space|x|y|size|r|g|b|a|align|font|text (the text is the rest of the line)
void ParseTextLine(ProtocolState& state, std::string_view line) {
    DrawReader reader(state, "XTEXT");
    // The text starts after the twelfth bar and may itself hold bars, so it is cut off before the
    // fields are split.
    const std::size_t textStart = NthBar(line, 12);
    if (textStart == std::string_view::npos) {
        reader.Fault("expected 13 fields");
        return;
    }
    // Up to and with the bar before the text, so that an empty font still counts.
    SplitFields(line.substr(0, textStart + 1), state.fields);
    if (!reader.Count(12)) return;
    DrawItem item;
    item.kind = DrawKind::Text;
    item.layer = reader.Layer(1);
    item.space = reader.Space(2);
    item.x = reader.Float(3, "x");
    item.y = reader.Float(4, "y");
    item.width = reader.Float(5, "size");
    item.color = reader.Colour(6);
    item.align = static_cast<TextAlign>(reader.Int(10, "align", 0, 2));
    if (!reader.Ok()) return;
    // An empty font field is valid and skips resolution; only a non-empty one that cannot be
    // resolved faults.
    if (!state.fields[11].empty()) {
        const ResolvedPath* font = ResolveTexture(state, state.fields[11]);
        if (font == nullptr) {
            reader.Fault("the font path cannot be resolved");
            return;
        }
        item.path = FramePathText(state.snapshot, *font);
    }
    std::string_view text = line.substr(textStart + 1);
    // Overlong text is cut to 64 KiB of escaped bytes before unescaping, so the stored text is
    // never longer than that.
    if (text.size() > kMaxTextBytes) text = text.substr(0, kMaxTextBytes);
    FrameSnapshot& snapshot = state.snapshot;
    // Offset and length locate the unescaped text in snapshot.strings, which other items share, so
    // it is appended at the current end.
    item.text.offset = static_cast<std::uint32_t>(snapshot.strings.size());
    AppendUnescapedText(text, snapshot.strings);
    item.text.length = static_cast<std::uint32_t>(snapshot.strings.size() - item.text.offset);
    snapshot.items.push_back(item);
}

}  // namespace Quorvane
