#pragma once
// The frame clock: deltas for the scripts and the frame limiter. App room: may include every room.

#include <chrono>
#include <cstdint>

namespace Quorvane {

// Seconds between two ticks of the steady clock, as a 32-bit float.
class FrameClock {
public:
    using Clock = std::chrono::steady_clock;

    void Reset() { Reset(Clock::now()); }
    float Tick() { return Tick(Clock::now()); }
    void Reset(Clock::time_point now);
    float Tick(Clock::time_point now);
    float LastDelta() const { return lastDelta; }

private:
    Clock::time_point lastTime{};
    float lastDelta = 0.0f;
};

// The delta the scripts receive: raw clamped to [0, maxDeltaTime]. A negative
// maxDeltaTime would make the bounds cross; the scripts then receive 0.
float ClampDelta(float rawDelta, float maxDeltaTime);

// Time and sleeping, replaceable so the limiter is tested without a stopwatch.
class PacingClock {
public:
    virtual ~PacingClock() = default;
    virtual FrameClock::Clock::time_point Now() = 0;
    // Returns at the deadline or a little after it; early only when interrupted.
    virtual void SleepUntil(FrameClock::Clock::time_point deadline) = 0;
};
PacingClock& SystemPacingClock();

// Waits until 1/targetFps seconds have passed since frameStart, asleep on a
// precise timer rather than yielding in a loop: an idle game costs next to no
// CPU. No wait when disabled, when targetFps <= 0, or when the frame's work
// already took the whole frame.
void LimitFrame(FrameClock::Clock::time_point frameStart, bool enabled, std::int32_t targetFps,
                PacingClock& clock = SystemPacingClock());

}  // namespace Quorvane
