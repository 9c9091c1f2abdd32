#include "platform/Sleep.h"

#include <cerrno>
#include <ctime>

namespace Quorvane {
namespace {

// The kernel wakes a sleeper up to its timer slack (50 us by default) late;
// the last stretch is spun on the clock instead.
constexpr std::chrono::microseconds kSpin{60};

}  // namespace

void SleepUntil(std::chrono::steady_clock::time_point deadline) {
    // The steady clock is CLOCK_MONOTONIC here, so its time points are the
    // timer's absolute times: no drift between measuring and sleeping.
    const auto wake = (deadline - kSpin).time_since_epoch();
    if (wake > std::chrono::steady_clock::now().time_since_epoch()) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wake);
        timespec until{};
        until.tv_sec = static_cast<time_t>(seconds.count());
        until.tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(wake - seconds).count());
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        }
    }
    while (std::chrono::steady_clock::now() < deadline) {
    }
}

}  // namespace Quorvane
