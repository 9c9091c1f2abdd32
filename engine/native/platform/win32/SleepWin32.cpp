#include "platform/Sleep.h"

#include <windows.h>
#include <mmsystem.h>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace Quorvane {
namespace {

// A high-resolution timer (Windows 10 1803 and later) wakes within a few
// hundred microseconds; a plain one only at the next tick of the system timer,
// which timeBeginPeriod(1) makes a millisecond. The rest is spun.
struct FrameTimer {
    HANDLE handle = nullptr;
    std::chrono::microseconds spin{1500};

    FrameTimer() {
        handle = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
        if (handle != nullptr) {
            spin = std::chrono::microseconds(300);
            return;
        }
        timeBeginPeriod(1);
        handle = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    }
    ~FrameTimer() {
        if (handle != nullptr) CloseHandle(handle);
    }
};

}  // namespace

void SleepUntil(std::chrono::steady_clock::time_point deadline) {
    static FrameTimer timer;
    for (;;) {
        const auto remaining = deadline - std::chrono::steady_clock::now();
        if (remaining <= timer.spin) break;
        // Relative due times are negative, in 100 ns units.
        LARGE_INTEGER due{};
        due.QuadPart = -std::chrono::duration_cast<std::chrono::nanoseconds>(remaining - timer.spin).count() / 100;
        if (timer.handle == nullptr || !SetWaitableTimer(timer.handle, &due, 0, nullptr, nullptr, FALSE)) {
            Sleep(1);
            continue;
        }
        WaitForSingleObject(timer.handle, INFINITE);
    }
    while (std::chrono::steady_clock::now() < deadline) YieldProcessor();
}

}  // namespace Quorvane
