#include <gtest/gtest.h>

#include <string>

#include "app/FrameClock.h"
#include "support/ProcessProbe.h"

using namespace Quorvane;
using namespace std::chrono_literals;
using Clock = FrameClock::Clock;

namespace {

// Time moves only when the limiter sleeps; each sleep ends lateNs after its
// deadline, as a real timer's does.
class FakePacingClock final : public PacingClock {
public:
    Clock::time_point Now() override { return now; }
    void SleepUntil(Clock::time_point deadline) override {
        ++sleeps;
        if (deadline > now) now = deadline + late;
    }
    Clock::time_point now{};
    std::chrono::nanoseconds late{0};
    int sleeps = 0;
};

}  // namespace

TEST(FrameClock, TickMeasuresSinceTheLastTick) {
    FrameClock clock;
    const Clock::time_point start{};
    clock.Reset(start);
    EXPECT_FLOAT_EQ(clock.Tick(start + 16666667ns), 0.016666667f);
    EXPECT_FLOAT_EQ(clock.Tick(start + 216666667ns), 0.2f);
    EXPECT_FLOAT_EQ(clock.LastDelta(), 0.2f);
}

TEST(FrameClock, ClampTable) {
    struct Case { float raw; float max; float expected; };
    const Case cases[] = {
        {0.2f, 0.05f, 0.05f},   // a stall is cut to maxDeltaTime
        {0.01f, 0.05f, 0.01f},
        {-0.01f, 0.05f, 0.0f},
        {0.01f, 0.0f, 0.0f},    // maxDeltaTime 0: always 0
        {0.01f, -1.0f, 0.0f},   // crossed bounds: 0, never a negative delta
    };
    for (const Case& c : cases) EXPECT_EQ(ClampDelta(c.raw, c.max), c.expected) << c.raw << " " << c.max;
}

// One sleep to the frame's deadline, not a loop of short sleeps and yields that
// keeps a core awake for the last milliseconds of every frame.
TEST(FrameLimiter, SleepsOnceToTheDeadline) {
    for (const int fps : {30, 60, 144, 240}) {
        FakePacingClock clock;
        clock.now += 1s;
        const auto frameStart = clock.now;
        clock.now += 2500us;  // the frame's own work
        LimitFrame(frameStart, true, fps, clock);
        EXPECT_EQ(clock.sleeps, 1) << fps;
        const auto frame = std::chrono::nanoseconds(static_cast<std::int64_t>(1.0f / static_cast<float>(fps) * 1e9f));
        EXPECT_EQ(clock.now - frameStart, frame) << fps;
    }
}

// A sleep cut short (a signal) is slept again; one that overshoots is not made up.
TEST(FrameLimiter, ASleepCutShortIsResumed) {
    class Interrupted final : public PacingClock {
    public:
        Clock::time_point Now() override { return now; }
        void SleepUntil(Clock::time_point deadline) override {
            ++sleeps;
            now = sleeps == 1 ? now + 3ms : deadline + 40us;
        }
        Clock::time_point now{};
        int sleeps = 0;
    } clock;
    const auto frameStart = clock.now;
    LimitFrame(frameStart, true, 60, clock);
    EXPECT_EQ(clock.sleeps, 2);
    EXPECT_GE(clock.now - frameStart, 16666666ns);
    EXPECT_LT(clock.now - frameStart, 16666666ns + 60us);
}

TEST(FrameLimiter, NoWaitWhenOffOrAlreadyLate) {
    struct Case { bool enabled; int fps; std::chrono::nanoseconds alreadySpent; };
    const Case cases[] = {
        {false, 60, 0ns},
        {true, 0, 0ns},
        {true, -5, 0ns},
        {true, 60, 20ms},        // the work took longer than the frame: not even a short sleep
        {true, 60, 16666668ns},  // exactly at the deadline (1/60 s in float nanoseconds)
    };
    for (const Case& c : cases) {
        FakePacingClock clock;
        clock.now += 1s;
        LimitFrame(clock.now - c.alreadySpent, c.enabled, c.fps, clock);
        EXPECT_EQ(clock.sleeps, 0) << c.enabled << " " << c.fps;
    }
}

// The real timer: every frame ends at its deadline or just after it, and the
// waiting is asleep (spinning the last 2 ms of each frame, as a yield loop does,
// would cost 2 ms of CPU a frame; the bound is 1 ms a frame). Enough frames that
// a coarse CPU clock (15.6 ms ticks on Windows) cannot decide it alone.
TEST(FrameLimiter, TheSystemClockSleepsToTheDeadlineWithoutSpinning) {
    constexpr int kFrames = 60;
    const double cpuBefore = QuorvaneTest::CpuSeconds();
    for (int frame = 0; frame < kFrames; ++frame) {
        const auto frameStart = Clock::now();
        LimitFrame(frameStart, true, 100, SystemPacingClock());
        const auto waited = Clock::now() - frameStart;
        EXPECT_GE(waited, 9999999ns);
        EXPECT_LT(waited, 200ms);  // generous: a loaded machine wakes sleepers late
    }
    const double cpuMs = 1000.0 * (QuorvaneTest::CpuSeconds() - cpuBefore);
    EXPECT_LT(cpuMs, 1.0 * kFrames);
}
