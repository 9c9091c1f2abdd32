#include <gtest/gtest.h>

#include "app/ErrorScreen.h"
#include "render/Canvas.h"

using namespace Quorvane;

namespace {

// Rows of the picture that hold text colour (anything lighter than the background).
int TextRows(const Renderer& renderer, int fromY, int toY) {
    const PixelView view = renderer.Pixels();
    int rows = 0;
    for (int y = fromY; y < toY && y < view.height; ++y) {
        bool text = false;
        for (int x = 0; x < view.width && !text; ++x) text = ((view.pixels[y * view.stride + x] >> 16) & 0xFF) > 0x90;
        rows += text;
    }
    return rows;
}

}  // namespace

// Long lines (paths without blanks, UTF-8, line breaks) are wrapped to the
// window, and text never runs past the bottom into the hint's line.
TEST(ErrorScreen, WrapsLongLinesAndStaysInTheWindow) {
    struct Case {
        const char* name;
        int width;
        int height;
        std::vector<std::string> lines;
    };
    const std::string longPath = "/" + std::string(400, 'a') + "/Game.cs:line 12";
    std::string accents;
    for (int i = 0; i < 120; ++i) accents += "\xC3\xA9";  // é, two bytes each
    // 480 wide: the full margins (a smaller window has its own layout, below).
    const Case cases[] = {
        {"long path", 480, 240, {longPath}},
        {"utf-8", 480, 240, {accents}},
        {"many lines", 480, 240, std::vector<std::string>(40, "a line of the report")},
        {"breaks", 480, 240, {"first\nsecond\n\nfourth"}},
        {"tiny window", 20, 20, {longPath}},
    };
    for (const Case& c : cases) {
        auto window = CreateHeadlessWindow();
        ASSERT_TRUE(window->Create(c.width, c.height, "test"));
        Renderer renderer;
        ASSERT_TRUE(renderer.Initialize(*window, CreateSoftwareCanvas()));
        DrawErrorScreen(renderer, ErrorScreen{"Title", c.lines});
        EXPECT_EQ(renderer.Pixels().width, c.width) << c.name;
        if (c.height < 100) continue;
        // The body below the title band holds text, and none of it reaches the
        // gap above the hint at the bottom.
        EXPECT_GT(TextRows(renderer, 110, c.height - 60), 5) << c.name;
        EXPECT_EQ(TextRows(renderer, c.height - 53, c.height - 50), 0) << c.name;
    }
}

// In a small window (a 320x180 game's) the screen keeps its words: the title
// wraps instead of being cut after a few words, and the hint stays at the bottom.
TEST(ErrorScreen, ASmallWindowWrapsTheTitle) {
    auto window = CreateHeadlessWindow();
    ASSERT_TRUE(window->Create(320, 180, "test"));
    Renderer renderer;
    ASSERT_TRUE(renderer.Initialize(*window, CreateSoftwareCanvas()));
    DrawErrorScreen(renderer, ErrorScreen{"The game stopped: its script host ended", {"boom"}});
    const PixelView view = renderer.Pixels();
    // Rows holding the title's white (the band and the report are tinted).
    const auto whiteRows = [&](int fromY, int toY) {
        int rows = 0;
        for (int y = fromY; y < toY; ++y) {
            bool white = false;
            for (int x = 0; x < view.width && !white; ++x) white = ((view.pixels[y * view.stride + x] >> 8) & 0xFF) > 0xF0;
            rows += white;
        }
        return rows;
    };
    EXPECT_GT(whiteRows(0, 28), 8) << "the title's first line";
    EXPECT_GT(whiteRows(30, 56), 8) << "the rest of the title, on a line of its own";
    // Both title lines end inside the window: nothing is drawn past a margin.
    for (int y = 0; y < 60; ++y) EXPECT_LT(((view.pixels[y * view.stride + 318] >> 8) & 0xFF), 0xF0u) << y;
    EXPECT_GT(TextRows(renderer, 140, 180), 5) << "the hint";
}

// The log file's path is wrapped at the bottom of any window, above the hint, and
// a long report stops above it instead of covering it.
TEST(ErrorScreen, TheLogFileIsNamedAtTheBottomOfAnyWindow) {
    const std::string path = "/home/player/.local/state/A Game With A Long Name/2026-12-13_14-05-09.log";
    for (const auto& [width, height] : {std::pair{320, 180}, std::pair{1280, 720}}) {
        auto window = CreateHeadlessWindow();
        ASSERT_TRUE(window->Create(width, height, "test"));
        Renderer renderer;
        ASSERT_TRUE(renderer.Initialize(*window, CreateSoftwareCanvas()));
        const auto draw = [&](std::size_t reportLines, const std::string& logFile) {
            DrawErrorScreen(renderer, ErrorScreen{"T", std::vector<std::string>(reportLines, "a report line"), logFile, 1});
            const PixelView view = renderer.Pixels();
            std::vector<std::uint32_t> pixels;
            for (int y = 0; y < view.height; ++y) pixels.insert(pixels.end(), view.pixels + y * view.stride, view.pixels + y * view.stride + view.width);
            return pixels;
        };
        const int bandEnd = width < 480 ? 50 : 90;
        draw(0, "");
        const int hintOnly = TextRows(renderer, bandEnd, height);
        const auto withLog = draw(0, path);
        const int footer = TextRows(renderer, bandEnd, height);
        // At 320 pixels the path takes several lines; at 1280 one.
        EXPECT_GE(footer - hintOnly, width < 480 ? 30 : 10) << width;
        // Nothing runs past the right margin.
        int pastMargin = 0;
        for (int y = bandEnd; y < height; ++y) pastMargin += ((withLog[y * width + width - 2] >> 16) & 0xFF) > 0x90;
        EXPECT_EQ(pastMargin, 0) << width;
        // The footer's first text row; from there down a long report changes nothing.
        int top = height;
        for (int y = height - 1; y >= bandEnd; --y) {
            if (TextRows(renderer, y, y + 1) != 0) top = y;
        }
        const auto withReport = draw(60, path);
        for (int y = top; y < height; ++y) {
            ASSERT_TRUE(std::equal(withLog.begin() + y * width, withLog.begin() + (y + 1) * width, withReport.begin() + y * width))
                << width << ": row " << y << " of the footer was drawn over";
        }
    }
}
