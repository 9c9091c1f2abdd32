/*
 * Drives a running runtime with real X input from xdotool and checks what arrives: in the first
 * test, the FRAME lines a fake host records; in the others, the Info lines a real game prints.
 * Frames parses the record file into one key, mouse and button field set per frame, and HasKey
 * tests for one key code in a frame's comma list. Each test waits for the window and moves the
 * pointer into it before typing, then closes the window or lets the game quit, and inspects
 * results only after the process has ended.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "support/FakeHostProject.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"
#include "XTools.h"

using namespace QuorvaneTest;

namespace {

// One recorded frame's input as text: keys is a comma-separated list of key codes, mouse is "x,y",
// and buttons holds the pressed button numbers, such as "0" for the left button.
struct Frame {
    std::string keys;
    std::string mouse;
    std::string buttons;
};

// The FRAME lines the fake host received, in order.
std::vector<Frame> Frames(const std::filesystem::path& record) {
    // Fields are split on '|', so after "IN", "FRAME" and one skipped field, fields 3, 4 and 5 are
    // keys, mouse and buttons.
    std::vector<Frame> frames;
    std::istringstream lines(ReadFile(record));
    for (std::string line; std::getline(lines, line);) {
        // rfind at position 0 is a prefix test, so other record lines such as IN|SHUTDOWN are
        // skipped.
        if (line.rfind("IN|FRAME|", 0) != 0) continue;
        std::vector<std::string> parts;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '|');) parts.push_back(field);
        // getline drops a trailing empty field, so "IN|FRAME|n|65|50,60|" splits into only five
        // parts and at(5) would throw; the added empty part makes buttons "".
        if (line.back() == '|') parts.emplace_back();
        frames.push_back({parts.at(3), parts.at(4), parts.at(5)});
    }
    return frames;
}

// Wrapping both the list and the code in commas matches whole codes only: "65" is found in "16,65"
// but not in "165".
bool HasKey(const Frame& frame, const std::string& code) {
    return ("," + frame.keys + ",").find("," + code + ",") != std::string::npos;
}

}  // namespace

TEST(Window, KeysClicksAndCloseReachTheHost) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (scripts/test starts Xvfb)";
    FakeHostProject project(R"({"mainClass": "M", "width": 320, "height": 240, "targetFps": 60})", "");
    const auto& record = project.record;
    BackgroundProcess runtime({QUORVANE_EXE, "game"}, project.options);

    const std::string windowId = WaitForWindow(runtime);
    ASSERT_FALSE(windowId.empty());

    // Without a window manager the keyboard follows the pointer.
    Tool({"xdotool", "mousemove", "--window", windowId, "50", "60"});
    // The pauses let the runtime run several frames with A held, which the later check of at least
    // 5 frames relies on.
    Sleep(300);
    Tool({"xdotool", "keydown", "a"});
    Sleep(400);
    Tool({"xdotool", "keyup", "a"});
    // b is tapped while Alt is down; the test later expects neither 66 nor 18 in any frame.
    Tool({"xdotool", "keydown", "alt"});
    Tool({"xdotool", "key", "b"});
    Tool({"xdotool", "keyup", "alt"});
    Tool({"xdotool", "mousedown", "1"});
    Sleep(200);
    Tool({"xdotool", "mouseup", "1"});
    Sleep(200);
    // Frames are counted before the close so that the record read after exit can be checked to
    // hold at least as many.
    const std::size_t framesBeforeClose = Frames(record).size();
    Tool({WM_CLOSE_EXE, windowId});

    const ProcessResult result = runtime.Wait(10);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::vector<Frame> frames = Frames(record);
    ASSERT_GE(frames.size(), framesBeforeClose);

    // The held key is listed in every frame from its first appearance until release.
    std::size_t first = frames.size(), last = 0, held = 0;
    // first starts at frames.size() to mean "never seen". If A appears in frames 3 to 9, held is 7
    // and last - first + 1 is 7; any gap makes held smaller.
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (!HasKey(frames[i], "65")) continue;
        first = std::min(first, i);
        last = i;
        ++held;
    }
    ASSERT_LT(first, frames.size()) << "key A never reached the host";
    EXPECT_EQ(held, last - first + 1);
    EXPECT_GE(held, 5u);
    for (const Frame& frame : frames) {
        EXPECT_FALSE(HasKey(frame, "66")) << "a key pressed with Alt held was recorded";
        EXPECT_FALSE(HasKey(frame, "18")) << "Alt was recorded";
    }
    bool clicked = false;
    for (const Frame& frame : frames) clicked = clicked || (frame.buttons == "0" && frame.mouse == "50,60");
    EXPECT_TRUE(clicked) << "no frame with the left button down at 50,60";
    // The record must contain the shutdown request followed by the host's exit.
    EXPECT_NE(ReadFile(record).find("IN|SHUTDOWN\nEXIT\n"), std::string::npos) << "the host was not shut down";
}

// Clicks and key taps shorter than a frame (xdotool presses and releases at
// once; the game runs at 20 frames a second) each reach the real game once.
TEST(Window, QuickTapsAreNeverLost) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (scripts/test starts Xvfb)";
    const std::filesystem::path source = QUORVANE_SOURCE_DIR;
    TempDir dir;
    dir.Write("game/project.json", R"({"mainClass": "FaultyGames.TapGame", "targetFps": 20, "width": 320, "height": 240, "mainAssembly": ")" +
                                       (source / "tests/e2e/games/FaultyGames/bin/Debug/net8.0/FaultyGames.dll").string() + "\"}");
    ProcessOptions options;
    options.workingDirectory = source;
    options.env["DOTNET_ROOT"] = std::nullopt;
    BackgroundProcess runtime({QUORVANE_EXE, (dir.Path() / "game").string()}, options);

    const std::string windowId = WaitForWindow(runtime);
    ASSERT_FALSE(windowId.empty());
    Tool({"xdotool", "mousemove", "--window", windowId, "40", "40"});
    Sleep(1500);  // the game is loaded and running
    constexpr int kTaps = 5;
    // Each xdotool click or key presses and releases in one call. Counting lines that start with
    // "[Info] click in frame " and "[Info] space in frame " and expecting exactly kTaps of each
    // catches both lost and doubled taps.
    for (int tap = 0; tap < kTaps; ++tap) {
        Tool({"xdotool", "click", "1"});
        Sleep(250);
        Tool({"xdotool", "key", "space"});
        Sleep(250);
    }
    Sleep(300);
    Tool({WM_CLOSE_EXE, windowId});
    const ProcessResult result = runtime.Wait(20);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::size_t clicks = 0, spaces = 0;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        // The comparison yields a bool, which adds 0 or 1.
        clicks += line.rfind("[Info] click in frame ", 0) == 0;
        spaces += line.rfind("[Info] space in frame ", 0) == 0;
    }
    EXPECT_EQ(clicks, static_cast<std::size_t>(kTaps)) << result.out;
    EXPECT_EQ(spaces, static_cast<std::size_t>(kTaps)) << result.out;
}

// BasicGame's pause menu: Escape, down to "Quit", Enter ends the run with 0.
TEST(Window, BasicGamePauseMenuQuits) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (scripts/test starts Xvfb)";
    ProcessOptions options;
    options.workingDirectory = QUORVANE_SOURCE_DIR;
    options.env["DOTNET_ROOT"] = std::nullopt;
    BackgroundProcess runtime({QUORVANE_EXE}, options);
    const std::string windowId = WaitForWindow(runtime);
    ASSERT_FALSE(windowId.empty());
    Tool({"xdotool", "mousemove", "--window", windowId, "640", "360"});
    Sleep(1500);
    for (const char* key : {"Return", "Escape", "Down", "Down", "Return"}) {
        Tool({"xdotool", "key", key});
        Sleep(300);
    }
    // No close is sent here, so the run can only end through the menu; a timeout after 20 s means
    // Quit did not work.
    const ProcessResult result = runtime.Wait(20);
    EXPECT_FALSE(result.timedOut) << "Quit did not end the run";
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("[Info] Paused.\n"), std::string::npos) << result.out;
    EXPECT_EQ(result.err, "");
}
