/*
 * Builds the diagnostics panel's text in fixed per-line buffers and draws it over the frame.
 * Update watches the toggle key each frame. When the panel is shown, Draw refreshes the stored
 * summary every kSummaryInterval frames and the copied log problems only when their version moves,
 * then Compose rewrites every line from those figures and the frame's draw counts. Draw then walks
 * the lines twice with the same wrapping, first to size the panel and then to draw the text on it.
 * All text enters the buffers through LineWriter, which cuts each part to the room left.
 */
#include "app/DiagnosticsOverlay.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "app/ErrorScreen.h"
#include "core/Utf8.h"
#include "platform/InputState.h"
#include "render/Renderer.h"
#include "scripting/FrameSnapshot.h"

namespace Quorvane {
namespace {

constexpr ColorA kTitleColor{150, 220, 255, 255};
constexpr ColorA kTextColor{255, 255, 255, 255};
constexpr ColorA kWarnColor{255, 210, 90, 255};
constexpr ColorA kErrorColor{255, 120, 120, 255};
constexpr ColorA kReloadColor{140, 255, 160, 255};

// Appends to a fixed line, cutting what does not fit; numbers through to_chars
// so the process locale never changes a decimal point.
class LineWriter {
public:
    // length refers to the line's own field and is zeroed here, so every new writer starts its
    // line empty and what it appends outlives the writer.
    LineWriter(char* text, std::size_t capacity, std::size_t& length) : text(text), capacity(capacity), length(length) {
        length = 0;
    }
    LineWriter& operator<<(std::string_view part) {
        // Nothing is NUL-terminated: length alone marks the end, which is what Line() reads.
        const std::size_t room = capacity - length;
        const std::size_t take = Utf8Prefix(part, room);
        std::memcpy(text + length, part.data(), take);
        length += take;
        return *this;
    }
    LineWriter& Milliseconds(double value) {
        // A negative value is the "no figure yet" mark and prints as "-"; otherwise two decimals,
        // so 16.6667 prints "16.67".
        if (value < 0.0) return *this << "-";
        char digits[32];
        const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 2);
        return *this << std::string_view(digits, static_cast<std::size_t>(result.ptr - digits));
    }
    LineWriter& Whole(std::int64_t value) {
        char digits[24];
        const auto result = std::to_chars(digits, digits + sizeof digits, value);
        return *this << std::string_view(digits, static_cast<std::size_t>(result.ptr - digits));
    }

private:
    char* text;
    std::size_t capacity;
    std::size_t& length;
};

}  // namespace

DrawCounts CountDrawables(const FrameSnapshot& snapshot) {
    // The base lists seed the counts (texts starts at 0 because there is no base text list), then
    // each extended item adds to its kind: 3 base rects and 2 Rect items give 5 rects.
    DrawCounts counts{snapshot.rects.size(), snapshot.sprites.size(), 0, snapshot.debugRects.size()};
    for (const DrawItem& item : snapshot.items) {
        switch (item.kind) {
            case DrawKind::Rect: ++counts.rects; break;
            case DrawKind::Sprite: ++counts.sprites; break;
            case DrawKind::Text: ++counts.texts; break;
            case DrawKind::DebugRect: ++counts.debugRects; break;
        }
    }
    return counts;
}

void DiagnosticsOverlay::SetShown(bool value) {
    // Shown again, the figures are fresh at once rather than from when it was hidden.
    if (value && !shown) summarisedAt = -1;
    shown = value;
}

void DiagnosticsOverlay::Update(const InputState& input) {
    // Only an up-to-down change toggles, so holding the key for many frames toggles once; with no
    // key set, down stays false.
    const bool down = toggleKey && input.IsKeyDown(*toggleKey);
    if (down && !keyWasDown) SetShown(!shown);
    keyWasDown = down;
}

void DiagnosticsOverlay::Compose(const FrameStats::Sample& last, const FrameStats::Summary& figures,
                                 const DrawCounts& counts) {
    // Lines stay within kMaxLines: the title and four figure lines always, at most one allocation
    // line and one reload line, then problems from an array of kRecentLogLines.
    lineCount = 0;
    const auto line = [&](ColorA color) {
        PanelLine& next = lines[lineCount++];
        next.color = color;
        return LineWriter(next.text, kLineBytes, next.length);
    };
    char keyName[16] = "no key";
    if (toggleKey) OverlayKeyName(*toggleKey, keyName);
    line(kTitleColor) << "Diagnostics (" << keyName << ")";
    // Medians and p95 are over the recent frames (up to FrameStats::kWindow).
    {
        LineWriter writer = line(kTextColor);
        writer << "frame ";
        writer.Milliseconds(last.periodMs) << " ms   median ";
        // The frame median and p95 need more than one summarised frame, the host and render
        // medians only one; until then they print "-".
        writer.Milliseconds(figures.frames > 1 ? figures.medianMs : -1.0) << "   p95 ";
        writer.Milliseconds(figures.frames > 1 ? figures.p95Ms : -1.0);
    }
    {
        LineWriter writer = line(kTextColor);
        writer << "host ";
        writer.Milliseconds(last.hostMs) << " ms   median ";
        writer.Milliseconds(figures.frames > 0 ? figures.hostMs : -1.0);
    }
    {
        LineWriter writer = line(kTextColor);
        writer << "render ";
        writer.Milliseconds(last.renderMs) << " ms   median ";
        writer.Milliseconds(figures.frames > 0 ? figures.renderMs : -1.0);
    }
    {
        LineWriter writer = line(kTextColor);
        writer << "draws ";
        writer.Whole(static_cast<std::int64_t>(counts.rects)) << " rects, ";
        writer.Whole(static_cast<std::int64_t>(counts.sprites)) << " sprites, ";
        writer.Whole(static_cast<std::int64_t>(counts.texts)) << " texts, ";
        writer.Whole(static_cast<std::int64_t>(counts.debugRects)) << " debug rects";
    }
    if (last.hostAllocatedBytes >= 0) {
        LineWriter writer = line(kTextColor);
        writer << "host allocated ";
        writer.Whole(last.hostAllocatedBytes) << " bytes";
    }
    // The reload text stays in its buffer after reloadUntil but is no longer composed.
    if (reload.length > 0 && std::chrono::steady_clock::now() < reloadUntil) {
        line(kReloadColor) << std::string_view(reload.text, reload.length);
    }
    for (std::size_t i = 0; i < problemCount; ++i) {
        const RecentLogLine& problem = problems[i];
        line(problem.error ? kErrorColor : kWarnColor)
            << (problem.error ? "error: " : "warn: ") << std::string_view(problem.text, problem.length);
    }
}

void DiagnosticsOverlay::ShowReload(std::string_view text, std::chrono::steady_clock::time_point now) {
    LineWriter(reload.text, kLineBytes, reload.length) << text;
    reloadUntil = now + kReloadShown;
}

void DiagnosticsOverlay::Draw(Renderer& renderer, const FrameStats& stats, const DrawCounts& counts) {
    if (!shown) return;
    // Summarised at frame 100, the summary stays until Frames() reaches 130; Summarise reuses the
    // kept scratch.
    if (summarisedAt < 0 || stats.Frames() - summarisedAt >= kSummaryInterval) {
        summary = stats.Summarise(scratch);
        summarisedAt = stats.Frames();
    }
    if (const std::uint64_t version = RecentProblemsVersion(); version != problemsVersion) {
        problemCount = CopyRecentProblems(problems);
        problemsVersion = version;
    }
    Compose(stats.Last(), summary, counts);

    // Drawn in window pixels (a scaled frame has been made the window's size
    // first); a line wider than the window wraps rather than being cut.
    const PixelView frame = renderer.Pixels();
    // Margin and padding come off both sides: a 640-pixel frame leaves 612 for text, and the floor
    // of 1 keeps the width positive in a tiny window.
    const float room = std::max(static_cast<float>(frame.width) - 2 * (kMargin + kPadding), 1.0f);
    const auto forEachRow = [&](auto&& row) {
        float y = kMargin + kPadding;
        for (std::size_t i = 0; i < lineCount; ++i) {
            std::string_view rest = Line(i);
            // A do-while, so an empty line still takes one row and a long line takes one row per
            // cut.
            do {
                const std::size_t cut = FittingPrefix(renderer, rest, room, kTextSize);
                row(rest.substr(0, cut), y, lines[i].color);
                rest.remove_prefix(cut);
                y += kLineStep;
            } while (!rest.empty());
        }
        return y;
    };
    float width = 0.0f;
    // The first pass only measures: the widest row sets the panel's width and the returned y its
    // bottom.
    const float bottom = forEachRow([&](std::string_view text, float, ColorA) {
        width = std::max(width, renderer.MeasureScreenText(text, kTextSize).width);
    });
    // The height works out to padding, then 16 pixels per row, then padding, so 6 rows give 108;
    // the panel is filled before the second pass so the text lands on top.
    renderer.FillScreenRect(kMargin, kMargin, width + 2 * kPadding, bottom - kMargin + kPadding, kPanel);
    forEachRow([&](std::string_view text, float y, ColorA color) {
        renderer.DrawScreenText(text, kMargin + kPadding, y, kTextSize, color);
    });
}

}  // namespace Quorvane
