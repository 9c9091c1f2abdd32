// What the window tests share: running the X tools, and waiting for a runtime's window.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/Subprocess.h"

namespace QuorvaneTest {

inline void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Runs an X tool (xdotool, xprop, ...) and returns what it printed.
inline std::string Tool(const std::vector<std::string>& argv) {
    ProcessOptions options;
    options.timeoutSeconds = 10;
    return RunProcess(argv, options).out;
}

// The id of the runtime's first window, by process: xdotool cannot read a UTF-8
// typed WM_NAME in its C locale. Empty, with the runtime's own output as a test
// failure, when the runtime ends or no window appears within the time.
inline std::string WaitForWindow(BackgroundProcess& runtime, double seconds = 30) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (runtime.Running() && std::chrono::steady_clock::now() < deadline) {
        std::string id = Tool({"xdotool", "search", "--pid", std::to_string(runtime.Pid())});
        if (const auto feed = id.find('\n'); feed != std::string::npos) id.resize(feed);
        if (!id.empty()) return id;
        Sleep(100);
    }
    const ProcessResult result = runtime.Wait(0);
    ADD_FAILURE() << "no window after " << result.seconds << " s; the runtime said:\n" << result.out << result.err;
    return {};
}

}  // namespace QuorvaneTest
