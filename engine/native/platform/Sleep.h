#pragma once

// Sleeping to a point in time, precisely enough to pace frames: the frame
// limiter's only tie to the system's timers. Includes nothing of ours.

#include <chrono>

namespace Quorvane {

// Returns at the deadline (or at once when it has passed), a few microseconds
// late at most on an idle machine, without keeping a core busy meanwhile: the
// thread sleeps on the system's most precise timer and spins only for the last
// tens of microseconds. posix/: clock_nanosleep on the monotonic clock;
// win32/: a high-resolution waitable timer, or a plain one on older systems.
void SleepUntil(std::chrono::steady_clock::time_point deadline);

}  // namespace Quorvane
