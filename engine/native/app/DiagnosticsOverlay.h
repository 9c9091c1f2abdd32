#pragma once
// The runtime's own diagnostics panel (F3): frame times and draw counts over the
// frame. App room: may include every room.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "app/FrameStats.h"
#include "core/Log.h"
#include "platform/KeyNames.h"
#include "render/DrawTypes.h"

namespace Quorvane {

class InputState;
class Renderer;
struct FrameSnapshot;

// What the frame asked to draw, base and extended lines together.
struct DrawCounts {
    std::size_t rects = 0;
    std::size_t sprites = 0;
    std::size_t texts = 0;
    std::size_t debugRects = 0;
};
DrawCounts CountDrawables(const FrameSnapshot& snapshot);

// The runtime's own diagnostics panel: frame, host and render times, the
// frame's draw counts and the last warnings, in the top-left corner over
// whatever the frame drew. Off until its key is pressed. A shown overlay
// allocates nothing per frame: its text lives in fixed buffers and the
// medians are refreshed now and then into scratch kept from the first time.
class DiagnosticsOverlay {
public:
    static constexpr std::uint32_t kDefaultKey = 0x72;  // F3 (a Windows virtual-key code)
    // Medians and p95 are refreshed every this many frames while shown.
    static constexpr std::int64_t kSummaryInterval = 30;
    static constexpr std::size_t kMaxLines = 7 + kRecentLogLines;
    static constexpr std::size_t kLineBytes = 160;
    static constexpr float kTextSize = 13.0f;
    static constexpr float kLineStep = 16.0f;
    static constexpr float kMargin = 8.0f;   // from the frame's corner
    static constexpr float kPadding = 6.0f;  // inside the panel
    static constexpr ColorA kPanel{0, 0, 0, 170};
    // The last reload's line stays on the panel this long.
    static constexpr std::chrono::steady_clock::duration kReloadShown = std::chrono::seconds(5);

    // None: no key toggles the overlay.
    void SetKey(std::optional<std::uint32_t> key) { toggleKey = key; }
    std::optional<std::uint32_t> Key() const { return toggleKey; }
    bool Shown() const { return shown; }
    void SetShown(bool value);

    // Reads the key's level (a tap shorter than a frame counts) before the
    // frame's taps are forgotten; a press shows or hides the overlay.
    void Update(const InputState& input);

    // What was reloaded last and how long it took (under --watch); shown on the panel
    // until kReloadShown after now.
    void ShowReload(std::string_view text, std::chrono::steady_clock::time_point now);

    // After the frame's own drawing, before it is presented.
    void Draw(Renderer& renderer, const FrameStats& stats, const DrawCounts& counts);

    // The text of the panel for these figures; Draw uses the same lines.
    void Compose(const FrameStats::Sample& last, const FrameStats::Summary& summary, const DrawCounts& counts);
    std::size_t LineCount() const { return lineCount; }
    std::string_view Line(std::size_t index) const { return {lines[index].text, lines[index].length}; }

private:
    struct PanelLine {
        char text[kLineBytes] = {};
        std::size_t length = 0;
        ColorA color{255, 255, 255, 255};
    };

    std::optional<std::uint32_t> toggleKey = kDefaultKey;
    bool shown = false;
    bool keyWasDown = false;
    std::int64_t summarisedAt = -1;  // frames recorded when the summary was taken; -1: none yet
    FrameStats::Summary summary;
    FrameStats::Scratch scratch;
    RecentLogLine problems[kRecentLogLines];
    std::size_t problemCount = 0;
    std::uint64_t problemsVersion = 0;
    PanelLine reload;
    std::chrono::steady_clock::time_point reloadUntil{};
    PanelLine lines[kMaxLines];
    std::size_t lineCount = 0;
};

}  // namespace Quorvane
