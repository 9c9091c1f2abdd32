#include <gtest/gtest.h>

#include <cstdlib>

#include "support/FakeHostProject.h"
#include "support/ImageFile.h"
#include "support/Subprocess.h"
#include "XTools.h"

using namespace QuorvaneTest;

// project.json's "icon" reaches the window manager as the window's icon, pixel
// for pixel (a small icon is handed over at its own size).
TEST(PlayerWindow, TheProjectsIconIsTheWindowsIcon) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (scripts/test starts Xvfb)";
    FakeHostProject project(R"({"mainClass": "M", "width": 160, "height": 120, "icon": "icon.png"})", "");
    std::vector<unsigned char> rgba;
    for (int i = 0; i < 48 * 32; ++i) rgba.insert(rgba.end(), {0x33, 0x66, 0x99, 0xFF});
    ASSERT_TRUE(WriteRgbaPng(project.cwd.Path() / "game" / "icon.png", 48, 32, rgba));
    BackgroundProcess runtime({QUORVANE_EXE, "game"}, project.options);
    const std::string windowId = WaitForWindow(runtime);
    ASSERT_FALSE(windowId.empty());
    // Width, height, then the first pixel as 0xAARRGGBB.
    std::string icon;
    for (int attempt = 0; attempt < 50 && icon.find("= 48, 32") == std::string::npos; ++attempt) {
        icon = Tool({"xprop", "-id", windowId, "-f", "_NET_WM_ICON", "32c", " = $0, $1, $2\n", "_NET_WM_ICON"});
        Sleep(100);
    }
    EXPECT_EQ(icon, "_NET_WM_ICON(CARDINAL) = 48, 32, " + std::to_string(0xFF336699u) + "\n");
    Tool({WM_CLOSE_EXE, windowId});
    const ProcessResult result = runtime.Wait(30);
    EXPECT_EQ(result.out.find("[Warn]"), std::string::npos) << result.out;
}

// A run that keeps a log shows a failed start-up in a window until the player
// closes it; the exit code stays 1.
TEST(PlayerWindow, AFailedStartUpWaitsInItsWindowUntilClosed) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (scripts/test starts Xvfb)";
    FakeHostProject project(R"({"name": "No main class"})", "");
    const auto log = project.cwd.Path() / "run.log";
    BackgroundProcess runtime({QUORVANE_EXE, "--log-file", log.string(), "game"}, project.options);
    const std::string windowId = WaitForWindow(runtime);
    ASSERT_FALSE(windowId.empty());
    Sleep(500);
    EXPECT_TRUE(runtime.Running()) << "the error screen stays until it is closed";
    Tool({WM_CLOSE_EXE, windowId});
    const ProcessResult result = runtime.Wait(30);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "[Error] project.json must define mainClass.\n");
    EXPECT_EQ(ReadFile(log), result.out + result.err);
}
