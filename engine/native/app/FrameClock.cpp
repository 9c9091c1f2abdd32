/*
 * Measures frame deltas, clamps them for the scripts and paces frames. Tick turns the steady-clock
 * span since the previous Tick or Reset into float seconds. LimitFrame waits through a replaceable
 * PacingClock until the frame's share of a second has passed.
 */
#include "app/FrameClock.h"

#include "platform/Sleep.h"

namespace Quorvane {

void FrameClock::Reset(Clock::time_point now) {
    lastTime = now;
    lastDelta = 0.0f;
}

float FrameClock::Tick(Clock::time_point now) {
    const std::int64_t nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(now - lastTime).count();
    // For example, 16,666,667 ns gives about 0.0167 s.
    lastDelta = static_cast<float>(nanoseconds) / 1e9f;
    lastTime = now;
    return lastDelta;
}

float ClampDelta(float rawDelta, float maxDeltaTime) {
    float delta = rawDelta;
    if (maxDeltaTime < rawDelta) {
        delta = maxDeltaTime;
    } else if (rawDelta < 0.0f) {
        delta = 0.0f;
    }
    // Raw 0.5 with max 0.1 gives 0.1; raw -0.2 gives 0; with a max of -1 the first branch picks
    // -1, and this last check turns it into 0.
    return delta < 0.0f ? 0.0f : delta;
}

namespace {

class SteadyPacingClock final : public PacingClock {
public:
    FrameClock::Clock::time_point Now() override { return FrameClock::Clock::now(); }
    void SleepUntil(FrameClock::Clock::time_point deadline) override { Quorvane::SleepUntil(deadline); }
};

}  // namespace

PacingClock& SystemPacingClock() {
    // One shared instance, built on the first call.
    static SteadyPacingClock clock;
    return clock;
}

void LimitFrame(FrameClock::Clock::time_point frameStart, bool enabled, std::int32_t targetFps, PacingClock& clock) {
    if (!enabled || targetFps <= 0) return;
    // The frame time in float nanoseconds, as the frame clock's figures are.
    const float targetNs = 1.0f / static_cast<float>(targetFps) * 1e9f;
    // The loop below reads Now again after each SleepUntil, so it ends only once the deadline has
    // passed.
    const auto deadline = frameStart + std::chrono::nanoseconds(static_cast<std::int64_t>(targetNs));
    while (clock.Now() < deadline) clock.SleepUntil(deadline);
}

}  // namespace Quorvane
