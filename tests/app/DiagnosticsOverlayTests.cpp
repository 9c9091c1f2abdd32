/*
 * Checks the diagnostics overlay, the recent-problems log and overlay key names. Frames are drawn
 * headless into a software canvas cleared to a known colour, so pixels can be read back and
 * compared with text and panels drawn by hand at the overlay's published sizes. Recent problems
 * are produced through the real log with stdout and stderr captured, and cleared around each test
 * that reads them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/DiagnosticsOverlay.h"
#include "app/ErrorScreen.h"
#include "core/Log.h"
#include "platform/InputState.h"
#include "project/ProjectConfig.h"
#include "render/Renderer.h"
#include "scripting/FrameSnapshot.h"

using namespace Quorvane;

namespace {

// Read back as 0xC82828 once alpha is masked; any pixel with this value is untouched background.
constexpr Color kBackground{200, 40, 40};

struct Frame {
    explicit Frame(int width = 480, int height = 270) {
        window = CreateHeadlessWindow();
        window->Create(width, height, "overlay");
        renderer.Initialize(*window, CreateSoftwareCanvas());
        renderer.BeginFrame(kBackground);
    }
    std::uint32_t At(int x, int y) const {
        const PixelView view = renderer.Pixels();
        // Masks alpha and indexes rows by stride, which can exceed the width.
        return view.pixels[y * view.stride + x] & 0xFFFFFFu;
    }
    std::vector<std::uint32_t> Copy() const {
        const PixelView view = renderer.Pixels();
        std::vector<std::uint32_t> out;
        for (int y = 0; y < view.height; ++y)
            for (int x = 0; x < view.width; ++x) out.push_back(At(x, y));
        return out;
    }
    std::unique_ptr<Window> window;
    Renderer renderer;
};

// Red sits in bits 16 to 23 of a pixel.
int Red(std::uint32_t pixel) { return static_cast<int>((pixel >> 16) & 0xFF); }

// Frames whose figures are known: periods 16 and 20 ms (median 16, p95 20),
// host 2 ms and render 1 ms each.
FrameStats KnownStats() {
    FrameStats stats;
    // The first record's -1 period is a frame with no period yet; the last field, -1, means no
    // allocation figure, so no allocation line appears.
    stats.Record({-1.0, 2.0, 1.0, -1});
    stats.Record({16.0, 2.0, 1.0, -1});
    stats.Record({20.0, 2.0, 1.0, -1});
    return stats;
}

std::vector<std::string> Lines(const DiagnosticsOverlay& overlay) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < overlay.LineCount(); ++i) out.emplace_back(overlay.Line(i));
    return out;
}

// Leaves one warning and one multi-line error as the recent problems, with console output captured
// so the test run stays quiet.
void LogProblems() {
    ClearRecentProblems();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    LogWarn("Texture not found: assets/missing.png");
    LogError("The game failed in Update\nat MainGame.Update()");
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
}

}  // namespace

TEST(DiagnosticsOverlay, OffByDefaultAndDrawsNothingThen) {
    DiagnosticsOverlay overlay;
    EXPECT_FALSE(overlay.Shown());
    EXPECT_EQ(overlay.Key(), DiagnosticsOverlay::kDefaultKey);
    EXPECT_EQ(ProjectConfig{}.overlayKey, DiagnosticsOverlay::kDefaultKey);
    Frame frame;
    const auto before = frame.Copy();
    overlay.Draw(frame.renderer, KnownStats(), DrawCounts{1, 2, 3, 4});
    // A hidden overlay leaves every pixel as it was.
    EXPECT_EQ(frame.Copy(), before);
}

TEST(DiagnosticsOverlay, ShowsTheFiguresTheCountsAndTheLastProblems) {
    LogProblems();
    DiagnosticsOverlay overlay;
    overlay.SetShown(true);
    Frame frame;
    overlay.Draw(frame.renderer, KnownStats(), DrawCounts{3, 5, 2, 1});
    const std::vector<std::string> expected = {
        "Diagnostics (F3)",
        "frame 20.00 ms   median 16.00   p95 20.00",
        "host 2.00 ms   median 2.00",
        "render 1.00 ms   median 1.00",
        "draws 3 rects, 5 sprites, 2 texts, 1 debug rects",
        "warn: Texture not found: assets/missing.png",
        "error: The game failed in Update",  // the first line of a long message
    };
    EXPECT_EQ(Lines(overlay), expected);

    // The same text drawn by hand where the panel puts it: the pixels match.
    Frame reference;
    float width = 0.0f;
    for (const std::string& line : expected) {
        // The panel is as wide as the widest line plus padding on both sides, and as tall as the
        // lines at kLineStep each plus padding.
        width = std::max(width, reference.renderer.MeasureScreenText(line, DiagnosticsOverlay::kTextSize).width);
    }
    const float margin = DiagnosticsOverlay::kMargin, padding = DiagnosticsOverlay::kPadding;
    const float height = static_cast<float>(expected.size()) * DiagnosticsOverlay::kLineStep + 2 * padding;
    reference.renderer.FillScreenRect(margin, margin, width + 2 * padding, height, DiagnosticsOverlay::kPanel);
    // The title, the four figure lines, the warning and the error each get their own colour.
    const ColorA colours[] = {{150, 220, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255},
                              {255, 255, 255, 255}, {255, 210, 90, 255},  {255, 120, 120, 255}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        reference.renderer.DrawScreenText(expected[i], margin + padding,
                                          margin + padding + static_cast<float>(i) * DiagnosticsOverlay::kLineStep,
                                          DiagnosticsOverlay::kTextSize, colours[i]);
    }
    EXPECT_EQ(frame.Copy(), reference.Copy());

    // Semi-transparent: the frame shows through the panel; outside it, untouched.
    const int panelBottom = static_cast<int>(margin + height) - 2;
    // The panel keeps about 85/255 of the background, so red 200 becomes about 66.
    EXPECT_NEAR(Red(frame.At(10, panelBottom)), 200 * 85 / 255, 2);
    // A pixel far from the top-left panel keeps the background.
    EXPECT_EQ(frame.At(470, 260), 0xC82828u);
    int textPixels = 0;
    // Text on row 20 lifts red above the panel's dark red of about 66 on more than ten pixels.
    for (int x = 14; x < 200; ++x) textPixels += Red(frame.At(x, 20)) > 120;
    EXPECT_GT(textPixels, 10);
    ClearRecentProblems();
}

TEST(DiagnosticsOverlay, BeforeAnyFrameAndWithHostAllocations) {
    ClearRecentProblems();
    DiagnosticsOverlay overlay;
    // The title names the key as F5, as shown in the expected line below.
    overlay.SetKey(0x74);
    // Before any frame the period shows 0.00, with no median or p95 yet.
    overlay.Compose({}, {}, {});
    EXPECT_EQ(Lines(overlay)[0], "Diagnostics (F5)");
    EXPECT_EQ(Lines(overlay)[1], "frame 0.00 ms   median -   p95 -");
    overlay.Compose({-1.0, 0.5, 0.25, 4096}, {}, {});
    // A -1 period shows as "-", and a known allocation adds its line at the end.
    EXPECT_EQ(Lines(overlay)[1], "frame - ms   median -   p95 -");
    EXPECT_EQ(Lines(overlay).back(), "host allocated 4096 bytes");
    // With no key set, the title says so.
    overlay.SetKey(std::nullopt);
    overlay.Compose({}, {}, {});
    EXPECT_EQ(Lines(overlay)[0], "Diagnostics (no key)");
}

TEST(DiagnosticsOverlay, OverTheErrorScreenAndInsideAScaledFrame) {
    ClearRecentProblems();
    DiagnosticsOverlay overlay;
    overlay.SetShown(true);
    {
        Frame frame;
        DrawErrorScreen(frame.renderer, ErrorScreen{"The game failed in Update", {"boom"}});
        const std::uint32_t band = frame.At(12, 12);
        overlay.Draw(frame.renderer, KnownStats(), {});
        // The panel darkens the pixel at the error screen's band, so the overlay is drawn over the
        // error screen.
        EXPECT_NE(frame.At(12, 12), band);  // the panel darkens the error screen's band
    }
    {
        // Under a scale mode the panel is drawn in window pixels over the frame as
        // the window shows it (a 160x90 game would cut it to a few words): here
        // letterboxed 8 times into 1280x720, with black bars above and below.
        Frame frame(1280, 800);
        frame.renderer.SetFrameSize(ClientSize{160, 90});
        frame.renderer.BeginFrame(kBackground);
        frame.renderer.FillScreenRect(150, 80, 10, 10, {0, 0, 255, 255});  // the logical bottom-right corner
        frame.renderer.ScaleFrameToWindow(ScaleMode::Letterbox);
        overlay.Draw(frame.renderer, KnownStats(), {});
        const PixelView view = frame.renderer.Pixels();
        ASSERT_EQ(view.width, 1280);
        ASSERT_EQ(view.height, 800);
        EXPECT_EQ(frame.At(640, 20), 0x000000u);    // a bar
        EXPECT_EQ(frame.At(1200, 680), 0x0000FFu);  // logical (150, 80), 8 times, below the 40-pixel bar
        // One pixel up and left belongs to logical (149, 79), which stays background.
        EXPECT_EQ(frame.At(1199, 679), 0xC82828u);
        // The panel is drawn in window pixels near the window's top-left.
        EXPECT_NE(frame.At(12, 60), 0xC82828u);     // the panel covers the picture
        // At its own size the panel spans a few hundred pixels, not eight times that.
        EXPECT_EQ(frame.At(1000, 60), 0xC82828u);
        EXPECT_EQ(frame.At(12, 400), 0xC82828u);
    }
    {
        // A long warning wraps to the window's width rather than running past it.
        ClearRecentProblems();
        LogWarn("Texture not found: " + std::string(100, 'x') + "/" + std::string(20, 'y') + ".png");
        DiagnosticsOverlay wrapped;
        wrapped.SetShown(true);
        Frame frame(320, 270);
        wrapped.Draw(frame.renderer, KnownStats(), {});
        const int panelRows = [&] {
            int rows = 0;
            while (rows < 270 && frame.At(12, rows) != 0xC82828u) ++rows;
            for (int y = rows; y < 270; ++y) rows += frame.At(12, y) != 0xC82828u;
            return rows;
        }();
        const int oneLineEach = static_cast<int>(wrapped.LineCount() * DiagnosticsOverlay::kLineStep + 2 * DiagnosticsOverlay::kPadding);
        // Taller by at least one line step than one row per line, so the long warning wrapped.
        EXPECT_GE(panelRows, oneLineEach + static_cast<int>(DiagnosticsOverlay::kLineStep)) << "the warning takes more than one row";
        // The window's rightmost column stays background, so the text did not run off the edge.
        EXPECT_EQ(frame.At(319, 100), 0xC82828u);  // and the right margin stays clear
        ClearRecentProblems();
    }
}

TEST(DiagnosticsOverlay, TheKeyTogglesOnEachPress) {
    DiagnosticsOverlay overlay;
    InputState input;
    // One frame: the overlay reads input, then EndFrame ends the frame, so a toggle reacts to a
    // new press rather than a held key.
    const auto frame = [&] {
        overlay.Update(input);
        input.EndFrame();
        return overlay.Shown();
    };
    EXPECT_FALSE(frame());
    input.SetKey(0x73, true);  // F4 is not the key
    EXPECT_FALSE(frame());
    input.SetKey(0x73, false);
    input.SetKey(0x72, true);
    EXPECT_TRUE(frame());
    EXPECT_TRUE(frame());  // held: no second toggle
    input.SetKey(0x72, false);
    EXPECT_TRUE(frame());
    // A tap within one frame counts.
    input.SetKey(0x72, true);
    input.SetKey(0x72, false);
    // A press and release within the same frame still toggles the overlay off.
    EXPECT_FALSE(frame());
    EXPECT_FALSE(frame());

    overlay.SetKey(std::nullopt);
    input.SetKey(0x72, true);
    // With no key set, pressing F3 no longer toggles.
    EXPECT_FALSE(frame());
}

TEST(DiagnosticsOverlay, AHiddenKeyIsReadButNotListedToTheHost) {
    InputState input;
    input.SetKey(0x41, true);
    input.SetKey(0x72, true);
    EXPECT_EQ(input.FormatPressedKeys(), "65,114");  // a base host sees every key
    // Hiding the key removes it from the list sent to the host but leaves it readable, so the
    // overlay still sees its default F3.
    input.HideKey(0x72u);
    EXPECT_EQ(input.FormatPressedKeys(), "65");
    EXPECT_TRUE(input.IsKeyDown(0x72));
    DiagnosticsOverlay overlay;
    overlay.Update(input);
    EXPECT_TRUE(overlay.Shown());
}

TEST(DiagnosticsOverlay, KeyNames) {
    struct Case {
        const char* text;
        bool known;
        std::optional<std::uint32_t> key;
    };
    // F1 to F24 in either case, a decimal such as 114, "none" in any case, and empty text are
    // known; empty text and "none" mean no key. 0, 256, a trailing space and other names are
    // refused and leave the key unchanged at 1.
    const Case cases[] = {
        {"F3", true, 0x72},   {"f12", true, 0x7B},     {"F24", true, 0x87}, {"114", true, 114},
        {"none", true, {}},   {"NONE", true, {}},      {"", true, {}},      {"F0", false, 1},
        {"F25", false, 1},    {"0", false, 1},         {"256", false, 1},   {"F3 ", false, 1},
        {"Escape", false, 1}, {"F", false, 1},         {"-5", false, 1},
    };
    for (const Case& c : cases) {
        std::optional<std::uint32_t> key = 1u;  // what an unknown text leaves as it was
        EXPECT_EQ(ParseOverlayKey(c.text, key), c.known) << c.text;
        EXPECT_EQ(key, c.key) << c.text;
    }
    char name[16];
    OverlayKeyName(0x72, name);
    EXPECT_STREQ(name, "F3");
    OverlayKeyName(27, name);
    // A key with no name prints as "key" and its number.
    EXPECT_STREQ(name, "key 27");
}

TEST(RecentProblems, KeepsTheLastFewCutToAFixedLength) {
    ClearRecentProblems();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    LogInfo("not kept");
    // Six warnings, then one error and one more warning, make eight problems; the info line is not
    // counted.
    for (int i = 0; i < 6; ++i) LogWarn("warning " + std::to_string(i));
    LogError(std::string(300, 'x'));
    // kMaxBytes - 1 bytes plus a two-byte character is one byte over, and cutting at kMaxBytes
    // would split that character.
    LogWarn(std::string(RecentLogLine::kMaxBytes - 1, 'a') + "\xC3\xA9");  // é across the limit
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    RecentLogLine lines[kRecentLogLines];
    ASSERT_EQ(CopyRecentProblems(lines), kRecentLogLines);
    // Only the newest entries are kept, oldest first: warnings 4 and 5, the error and the long
    // warning.
    EXPECT_EQ(std::string(lines[0].text, lines[0].length), "warning 4");
    EXPECT_EQ(std::string(lines[1].text, lines[1].length), "warning 5");
    EXPECT_TRUE(lines[2].error);
    // The 300-byte error is cut to kMaxBytes.
    EXPECT_EQ(lines[2].length, RecentLogLine::kMaxBytes);
    EXPECT_EQ(lines[3].length, RecentLogLine::kMaxBytes - 1);  // the cut does not split the character
    // The version counts the eight problems logged since the clear.
    EXPECT_EQ(RecentProblemsVersion(), 8u);
    ClearRecentProblems();
    EXPECT_EQ(CopyRecentProblems(lines), 0u);
}

// The last reload's line is on the panel for a few seconds after it, then gone;
// a later reload replaces it.
TEST(DiagnosticsOverlay, ShowsTheLastReloadForAFewSeconds) {
    ClearRecentProblems();
    DiagnosticsOverlay overlay;
    const auto now = std::chrono::steady_clock::now();
    overlay.ShowReload("Reloaded assets/a.png: decode 1 ms, save to first frame 40 ms.", now);
    overlay.ShowReload("Reloaded assets/b.png: decode 2 ms, save to first frame 50 ms.", now);
    overlay.Compose({}, {}, {});
    const std::vector<std::string> lines = Lines(overlay);
    EXPECT_EQ(lines.back(), "Reloaded assets/b.png: decode 2 ms, save to first frame 50 ms.");
    // The second reload replaced the first rather than adding a line.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return line.starts_with("Reloaded"); }), 1);
    // Dated a second past kReloadShown, so it has already expired when the lines are composed.
    overlay.ShowReload("Reloaded project.json (title).", now - DiagnosticsOverlay::kReloadShown - std::chrono::seconds(1));
    overlay.Compose({}, {}, {});
    EXPECT_FALSE(Lines(overlay).back().starts_with("Reloaded"));
}
