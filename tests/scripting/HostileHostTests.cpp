// Script hosts that misbehave on purpose: each case asserts what the runtime
// does, that its memory stays bounded and that no process is left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#if !defined(_WIN32)
#include <signal.h>
#endif

#include "scripting/ScriptHostProcess.h"
#include "support/Environment.h"
#include "support/ProcessProbe.h"
#include "support/TempDir.h"

using namespace Quorvane;
using QuorvaneTest::SetEnv;
using QuorvaneTest::TempDir;
using QuorvaneTest::UnsetEnv;

namespace {

constexpr std::size_t kMebibyte = 1024 * 1024;
// Far above what these hosts can make a bounded runtime hold, far below what an
// unbounded one reaches in the same time (gigabytes). The address sanitizer pads
// every block and keeps freed memory aside (up to 256 MiB) before reusing it.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kMemoryBound = 512 * kMebibyte;
#else
constexpr std::size_t kMemoryBound = 200 * kMebibyte;
#endif

double SecondsOf(const std::function<void()>& action) {
    const auto start = std::chrono::steady_clock::now();
    action();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

class HostileHost : public testing::Test {
protected:
    void SetUp() override {
        SetEnv("DOTNET_ROOT", FAKE_DOTNET_DIR);
        recordPath = dir.Path() / "record.txt";
        SetEnv("QUORVANE_FAKE_RECORD", recordPath.string());
        config.projectRoot = dir.Path();
        config.scriptHostPath = dir.Path() / "Quorvane.ScriptHost.dll";
        config.gameAssemblyPath = dir.Path() / "Game.dll";
        config.mainClass = "Game.Main";
        childrenBefore = QuorvaneTest::CountChildProcesses();
        memoryBefore = QuorvaneTest::ResidentBytes();
    }
    void TearDown() override {
        UnsetEnv("QUORVANE_FAKE_SCENARIO");
        EXPECT_EQ(QuorvaneTest::CountChildProcesses(), childrenBefore) << "a host process was left behind";
    }
    void Scenario(const std::string& text) { SetEnv("QUORVANE_FAKE_SCENARIO", text); }
    void StartQuietly(ScriptHostProcess& process) {
        testing::internal::CaptureStdout();
        const bool ok = process.Start(config);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ok);
    }
    // Runs frames, keeping the most memory seen after any of them.
    void Frames(ScriptHostProcess& process, int count, const std::function<void()>& beforeEach = {}) {
        for (int i = 0; i < count; ++i) {
            if (beforeEach) beforeEach();
            process.RunFrame(0.01f);
            memoryPeak = std::max(memoryPeak, QuorvaneTest::ResidentBytes());
        }
    }
    std::size_t MemoryGrowth() const { return memoryPeak > memoryBefore ? memoryPeak - memoryBefore : 0; }
    std::string Record() const { return QuorvaneTest::ReadFile(recordPath); }
    // The pid the fake host recorded after the tag: "PID|" its own, "CHILD|" its child's.
    long RecordedPid(const std::string& tag = "CHILD|") const {
        const std::string record = Record();
        const std::size_t at = record.find(tag);
        return at == std::string::npos ? -1 : std::stol(record.substr(at + tag.size()));
    }

    TempDir dir;
    std::filesystem::path recordPath;
    ScriptHostConfig config;
    std::size_t childrenBefore = 0;
    std::size_t memoryBefore = 0;
    std::size_t memoryPeak = 0;
};

}  // namespace

TEST_F(HostileHost, FloodingHostStillEndsEachFrameWithinItsLimit) {
    Scenario("flood_lines=1;end_frame=never");
    // A cap low enough to bite within one frame even in a sanitizer build.
    constexpr std::size_t kCap = 2000;
    ScriptHostProcess process(ScriptHostProcess::kMaxPendingBytes, kCap);
    // The output of the whole run, start included: flood lines read in the same
    // pass as READY count against the cap too, so its one warning of the run may
    // come before the first frame (it did, now and then, on a fast reader).
    testing::internal::CaptureStdout();
    const bool started = process.Start(config);
    double slowest = 0;
    for (int frame = 0; started && frame < 4; ++frame) {
        slowest = std::max(slowest, SecondsOf([&] { Frames(process, 1); }));
        EXPECT_LE(process.GetSnapshot().rects.size(), kCap);
        EXPECT_FALSE(process.GetSnapshot().rects.empty());
    }
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(started);
    EXPECT_LT(slowest, 2.0);
    EXPECT_EQ(Count(out, "[Warn] Script host sent more than 2000 lines in one frame; the rest of that frame's "
                         "lines were dropped.\n"),
              1u)
        << out.substr(0, 2000);
    EXPECT_LT(MemoryGrowth(), kMemoryBound);
    process.Shutdown();
}

// With the shipped cap: the frame still ends on time, whatever the host sends.
TEST_F(HostileHost, FloodingHostUnderTheShippedCap) {
    Scenario("flood_lines=1;end_frame=never");
    ScriptHostProcess process;
    StartQuietly(process);
    testing::internal::CaptureStdout();
    double slowest = 0;
    for (int frame = 0; frame < 3; ++frame) {
        slowest = std::max(slowest, SecondsOf([&] { Frames(process, 1); }));
        EXPECT_LE(process.GetSnapshot().rects.size(), ScriptHostProcess::kMaxFrameLines);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_LT(slowest, 2.0);
    EXPECT_LE(Count(out, "[Warn] Script host sent more than"), 1u);
    EXPECT_LT(MemoryGrowth(), kMemoryBound);
    process.Shutdown();
}

TEST_F(HostileHost, FrameLineCapKeepsEndFrameAndWarnsOnce) {
    std::string reply;
    for (int i = 0; i < 50; ++i) reply += (i ? "~" : "") + std::string("RECT|{n}|0|1|1|0|0|0");
    Scenario("frame_reply=" + reply);
    ScriptHostProcess process(ScriptHostProcess::kMaxPendingBytes, 20);
    StartQuietly(process);
    testing::internal::CaptureStdout();
    for (int frame = 0; frame < 3; ++frame) {
        process.RunFrame(0.01f);
        EXPECT_TRUE(process.FrameEnded());
        EXPECT_EQ(process.GetSnapshot().rects.size(), 20u);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[Warn] Script host sent more than 20 lines in one frame; the rest of that frame's lines were dropped.\n");
    process.Shutdown();
}

TEST_F(HostileHost, HostThatStopsReadingIsReportedOnceAndFramesKeepTheirPace) {
    Scenario("no_read=1");
    ScriptHostProcess process;
    StartQuietly(process);
    testing::internal::CaptureStdout();
    // Lines the host never takes fill its pipe within a few frames.
    const double seconds = SecondsOf([&] { Frames(process, 20, [&] { process.QueueLine(std::string(40000, 'x')); }); });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[Warn] script host is not reading its input; frames it has no room for are not sent\n");
    EXPECT_TRUE(process.FrameEnded());
    EXPECT_LT(seconds, 5.0);  // a waiting write would cost 500 ms a frame
    EXPECT_LT(MemoryGrowth(), kMemoryBound);
    const double shutdown = SecondsOf([&] { process.Shutdown(); });
    EXPECT_LT(shutdown, 2.0);
}

// A frame longer than the outgoing queue (a long title in the first frame's
// XTITLE, a replay's large frame) reaches a host that reads, whole and counted:
// the host's numbered answers match the runtime's frames from the first on.
TEST_F(HostileHost, FrameLongerThanTheOutgoingQueueIsSentWhole) {
    const std::string longLine = "XTITLE|" + std::string(ScriptHostProcess::kMaxOutgoingBytes + 4096, 't');
    struct Case {
        const char* name;
        std::function<void(ScriptHostProcess&)> send;
    };
    const Case cases[] = {
        {"queued line", [&](ScriptHostProcess& p) { p.QueueLine(longLine); p.SendFrame(0.01f, InputState{}); }},
        {"replay frame", [&](ScriptHostProcess& p) { p.SendRecordedFrame(longLine + "\nFRAME|0.01||0,0|"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(recordPath);
        Scenario("pre_ready=EXTENSIONS|frames;end_frame=never;frame_reply=END_FRAME|{n}");
        ScriptHostProcess process;
        StartQuietly(process);
        testing::internal::CaptureStdout();
        for (int frame = 1; frame <= 3; ++frame) {
            if (frame == 1) {
                c.send(process);
            } else {
                process.SendFrame(0.01f, InputState{});
            }
            process.ReceiveFrame();
            EXPECT_TRUE(process.FrameEnded()) << "frame " << frame;
        }
        EXPECT_EQ(process.LastFrameLines().substr(0, 6), "FRAME|");
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("not reading"), std::string::npos) << out.substr(0, 500);
        process.Shutdown();
        EXPECT_NE(Record().find("IN|" + longLine + "\n"), std::string::npos);
    }
}

// A long path declared once and named by a great many sprite lines is held once
// per frame, not once per line.
TEST_F(HostileHost, PathNamedByManySpritesIsSharedNotCopied) {
    // A path every file system takes (Windows' 260 characters included); copied
    // per line, 200,000 lines would hold 40 MB of it.
    Scenario("pre_ready=EXTENSIONS|draw,paths~XPATH|1|{long}f.png;long_part=" + std::string(40, 'a') +
             "/;long_count=4;repeat=200000;frame_reply=XSPRITE|0|0|{i}|0|8|8|255|255|255|255|0|0|0|0|0|0|0|0|#1");
    ScriptHostProcess process;
    StartQuietly(process);
    testing::internal::CaptureStdout();
    Frames(process, 2);
    const std::string out = testing::internal::GetCapturedStdout();
    const FrameSnapshot& snapshot = process.GetSnapshot();
    ASSERT_FALSE(snapshot.items.empty()) << out.substr(0, 1000);
    EXPECT_EQ(snapshot.String(snapshot.items.front().path), snapshot.String(snapshot.items.back().path));
    EXPECT_LT(snapshot.strings.size(), 64u * 1024u);
    EXPECT_LT(MemoryGrowth(), kMemoryBound);
    process.Shutdown();
}

// Thousands of XPATH lines a frame, of paths deep or long: what one frame and
// all declarations may hold is bounded, and the frames keep their limit. (A
// slow build reads fewer lines in a frame's 500 ms, so the per-frame bound may
// not be reached there: only the deep paths' warning is certain.)
TEST_F(HostileHost, DeclaredPathsAreBoundedPerFrameAndInAll) {
    struct Case {
        const char* name;
        std::string part;
        int count;
        int lines;
        bool warned;
    };
    const Case cases[] = {
        {"2,000 folders deep", "a/", 2000, 2000, true},
        {"long but legal", std::string(200, 'b') + "/", 19, 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario("pre_ready=EXTENSIONS|draw,paths;long_part=" + c.part + ";long_count=" + std::to_string(c.count) +
                 ";repeat=" + std::to_string(c.lines) + ";frame_reply=XPATH|{i}|{long}{n}-{i}.png");
        ScriptHostProcess process;
        StartQuietly(process);
        testing::internal::CaptureStdout();
        const double seconds = SecondsOf([&] { Frames(process, 6); });
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_LT(seconds, 30.0);  // six frames of 500 ms, and a slow build's parsing
        EXPECT_LT(MemoryGrowth(), kMemoryBound);
        if (c.warned) EXPECT_NE(out.find("Dropped a malformed XPATH line"), std::string::npos);
        EXPECT_LE(Count(out, "[Warn]"), 3u) << out.substr(0, 2000);
        process.Shutdown();
    }
}

// A host's log is bounded: a flood of lines a second, and single huge lines, are
// cut, and one line says how much was left out.
TEST_F(HostileHost, HostLogIsThrottledAndCut) {
    struct Case {
        const char* name;
        std::string scenario;
        const char* note;
        int frames;  // a slow build may need a few to take in a long line whole
    };
    const Case cases[] = {
        {"a flood of LOG lines", "repeat=100000;frame_reply=LOG|Info|line {i} of frame {n}", "of its lines were left out.", 3},
        {"a flood of ERROR lines", "repeat=100000;frame_reply=ERROR|failure {i}", "of its lines were left out.", 3},
        {"one huge LOG line", "long_part=0123456789abcdef;long_count=65536;frame_reply=LOG|Warn|{long}", "more bytes cut)", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario(c.scenario);
        ScriptHostProcess process;
        StartQuietly(process);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const double seconds = SecondsOf([&] {
            Frames(process, c.frames);
            process.Shutdown();
        });
        const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        // At most a second's worth for each second begun, and the notes.
        EXPECT_LT(out.size(), static_cast<std::size_t>(seconds + 2) * kMaxHostLogBytesPerSecond + 64 * 1024);
        EXPECT_NE(out.find(c.note), std::string::npos) << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
    }
}

// A huge GAME_FAILED message is cut, with a line saying so, before it reaches the
// log and the error screen (which draws it every frame).
TEST_F(HostileHost, HugeGameFailureIsCut) {
#if defined(_WIN32)
    // The fake host's scenario travels in an environment variable, which Windows
    // caps at 32,767 characters: this one could not reach it whole.
    GTEST_SKIP() << "scenario too long for a Windows environment variable";
#endif
    Scenario("pre_ready=EXTENSIONS|frames;long_part=why\\n;long_count=100000;"
             "frame_reply=GAME_FAILED|Update|System.Exception|{long}~GAME_STACK|1|" + std::string(100000, 'm') + "|file.cs");
    ScriptHostProcess process;
    StartQuietly(process);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Frames(process, 1);
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(process.GameFailed().has_value()) << err.substr(0, 1000);
    const GameFailure& failure = *process.GameFailed();
    EXPECT_LT(failure.message.size(), 4096u);
    EXPECT_LE(Count(failure.message, "\n"), 30u);
    EXPECT_NE(failure.message.find("more bytes of the message were cut)"), std::string::npos);
    ASSERT_EQ(failure.frames.size(), 1u);
    EXPECT_LT(failure.frames[0].method.size(), 1024u);
    EXPECT_LT(err.size(), 16u * 1024u);
    process.Shutdown();
}

// A host that closes its output can never answer again: it is taken for dead at
// the first frame (and ended), instead of costing every frame its wait.
TEST_F(HostileHost, HostThatClosesItsOutputIsTakenForDead) {
    Scenario("close_output=1");
    ScriptHostProcess process;
    StartQuietly(process);
    testing::internal::CaptureStderr();
    const double seconds = SecondsOf([&] { Frames(process, 3); });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(process.FrameEnded());
    EXPECT_LT(seconds, 4.0);
#if !defined(_WIN32)
    EXPECT_TRUE(process.HostDied());
    EXPECT_NE(err.find("[Error] The script host closed its output and was ended."), std::string::npos) << err;
#else
    // Under Wine the pipe's other end stays open in the host after it closes its
    // standard handles: the frames then cost their wait, and nothing hangs.
    (void)err;
#endif
    process.Shutdown();
}

TEST_F(HostileHost, BinaryGarbageIsLoggedOrDroppedAndFramesGoOn) {
    Scenario("garbage=8192;frame_reply=RECT|{n}|0|1|1|0|0|0");
    ScriptHostProcess process;
    StartQuietly(process);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int ended = 0;
    Frames(process, 20, [&] { ended += process.FrameEnded() ? 1 : 0; });
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(process.FrameEnded());
    EXPECT_GE(ended, 18);
    EXPECT_LT(MemoryGrowth(), kMemoryBound);
    process.Shutdown();
}

// A host that starts a process of its own and then ends, in each way a host can end.
TEST_F(HostileHost, WhatTheHostStartedEndsWithIt) {
    struct Case {
        const char* name;
        const char* scenario;
        int frames;
    };
    const Case cases[] = {
        {"answers SHUTDOWN", "spawn_child=1", 1},
        {"ignores SHUTDOWN", "spawn_child=1;shutdown=ignore", 1},
        {"exits on its own", "spawn_child=1;die_after_frames=1", 2},
        {"never becomes ready", "spawn_child=1;ready=never", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(recordPath);
        Scenario(c.scenario);
        {
            ScriptHostProcess process;
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            const bool started = process.Start(config);
            if (started) Frames(process, c.frames);
            process.Shutdown();
            testing::internal::GetCapturedStdout();
            testing::internal::GetCapturedStderr();
        }
        const long child = RecordedPid();
        ASSERT_GT(child, 0) << Record();
        EXPECT_TRUE(QuorvaneTest::WaitUntilGone(child, 3000)) << "the host's child " << child << " is still running";
    }
}

// A host that starts a process of its own, which inherits the host's pipes, and
// then exits: the pipe stays open, yet the host is gone. The runtime watches the
// host process itself, reports its end at once and ends what it left running.
TEST_F(HostileHost, AHostWhoseChildKeepsItsPipeOpenIsStillSeenToDie) {
    Scenario("spawn_holder=1;die_after_frames=1;exit_code=3");
    ScriptHostProcess process;
    StartQuietly(process);
    testing::internal::CaptureStderr();
    const double seconds = SecondsOf([&] { Frames(process, 10); });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(process.HostDied());
    EXPECT_NE(err.find("[Error] The script host exited unexpectedly (exit code 3)."), std::string::npos) << err;
    EXPECT_LT(seconds, 4.0);  // not nine frames of 500 ms each
    const long child = RecordedPid();
    ASSERT_GT(child, 0) << Record();
    EXPECT_TRUE(QuorvaneTest::WaitUntilGone(child, 3000)) << "the host's child " << child << " is still running";
    process.Shutdown();
}

// A "frames" host that answers nothing for the hang limit is taken for hung, and
// says where the game is stuck when its watchdog told; a slow host that keeps
// answering, late, and a host of the base protocol never are.
TEST_F(HostileHost, AHostThatAnswersNothingIsTakenForHung) {
    struct Case {
        const char* name;
        const char* scenario;
        const char* head;  // the start of the first line of the report; empty: not hung
    };
    const Case cases[] = {
        {"stuck, watchdog said where",
         "pre_ready=EXTENSIONS|frames;slow_frame=2;slow_ms=60000;before_slow=GAME_BUSY|Update|3000|Level 1",
         "Update of scene \"Level 1\" has not returned for "},
        {"stuck, nothing said", "pre_ready=EXTENSIONS|frames;slow_frame=2;slow_ms=60000",
         "the script host has not answered for "},
        {"slow but answering", "pre_ready=EXTENSIONS|frames;frame_delay_ms=700", ""},
        {"base protocol", "end_frame=never", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario(c.scenario);
        ScriptHostProcess process;
        process.SetHangLimit(1500);
        StartQuietly(process);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        for (int frame = 0; frame < 8 && !process.Hung(); ++frame) process.RunFrame(0.01f);
        testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        if (*c.head == '\0') {
            EXPECT_FALSE(process.Hung()) << err;
        } else {
            ASSERT_TRUE(process.Hung()) << err;
            const std::string first = process.DescribeHang().front();
            EXPECT_EQ(first.rfind(c.head, 0), 0u) << first;
            EXPECT_NE(err.find(std::string("[Error] The game is not responding: ") + c.head), std::string::npos) << err;
        }
        process.Shutdown();
    }
}

// The watchdog's figure is when the callback began: the report counts from there.
TEST_F(HostileHost, AHangIsReportedWithHowLongTheCallbackHasRun) {
    Scenario("pre_ready=EXTENSIONS|frames;slow_frame=1;slow_ms=60000;before_slow=GAME_BUSY|Draw|4000|");
    ScriptHostProcess process;
    process.SetHangLimit(1000);
    StartQuietly(process);
    testing::internal::CaptureStderr();
    for (int frame = 0; frame < 8 && !process.Hung(); ++frame) process.RunFrame(0.01f);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(process.Hung());
    const std::string first = process.DescribeHang().front();
    // 4 s before the line came, plus the limit: "Draw has not returned for 5.0 s." or a little more.
    ASSERT_EQ(first.rfind("Draw has not returned for ", 0), 0u) << first;
    const double seconds = std::stod(first.substr(26));
    EXPECT_GE(seconds, 4.9) << first;
    EXPECT_LT(seconds, 30.0) << first;
    process.Shutdown();
}

#if !defined(_WIN32)
// A host held still (a debugger, SIGSTOP) is not hung: its time held does not count.
TEST_F(HostileHost, AHostHeldStillIsNotTakenForHung) {
    Scenario("pre_ready=EXTENSIONS|frames;record_pid=1");
    ScriptHostProcess process;
    process.SetHangLimit(1000);
    StartQuietly(process);
    process.RunFrame(0.01f);
    const long pid = RecordedPid("PID|");
    ASSERT_GT(pid, 0) << Record();
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGSTOP), 0);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // A held host's frame is waited for (no frame of the game is lost), here 3 s,
    // three times the hang limit.
    std::thread resume([pid] {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        ::kill(static_cast<pid_t>(pid), SIGCONT);
    });
    Frames(process, 6);
    resume.join();
    EXPECT_FALSE(process.Hung());
    Frames(process, 3);
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(process.Hung()) << err;
    EXPECT_TRUE(process.FrameEnded());
    process.Shutdown();
}

// .NET keeps a diagnostic socket and two debugger pipes in the temporary folder,
// named after its pid, and removes them only when it exits by itself: a killed
// host's stay for ever. The runtime removes them when it reaps the host.
TEST_F(HostileHost, AKilledHostLeavesNoFilesBehind) {
    const std::filesystem::path temporary = dir.Path() / "tmp";
    std::filesystem::create_directories(temporary);
    SetEnv("TMPDIR", temporary.string());
    const auto count = [&] {
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(temporary)) ++files;
        return files;
    };
    struct Case {
        const char* name;
        const char* scenario;
    };
    const Case cases[] = {
        {"ignores SHUTDOWN and is killed", "dotnet_files=1;shutdown=ignore"},
        {"killed by a signal", "dotnet_files=1;die_after_frames=1;die_signal=9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario(c.scenario);
        {
            ScriptHostProcess process;
            StartQuietly(process);
            EXPECT_EQ(count(), 3u);  // the fake made them
            testing::internal::CaptureStderr();
            Frames(process, 2);
            process.Shutdown();
            testing::internal::GetCapturedStderr();
        }
        EXPECT_EQ(count(), 0u);
    }
    UnsetEnv("TMPDIR");
}
#endif
// A host that says a debugger is attached and then takes 1.5 s over a frame (a
// breakpoint): the frame is waited for while the window is kept alive, nothing is
// warned, and the frames around it are untouched.
TEST_F(HostileHost, HostUnderADebuggerIsWaitedForWithTheWindowKeptAlive) {
    Scenario("pre_ready=EXTENSIONS|frames,debug~XDEBUGGER|1;slow_frame=2;slow_ms=1500;frame_reply=RECT|{n}|0|1|1|0|0|0");
    ScriptHostProcess process;
    int keptAlive = 0;
    process.SetWhileHeld([&] { return ++keptAlive > 0; });
    StartQuietly(process);
    testing::internal::CaptureStdout();
    for (int frame = 1; frame <= 3; ++frame) {
        process.RunFrame(0.01f);
        EXPECT_TRUE(process.FrameEnded()) << "frame " << frame;
        ASSERT_EQ(process.GetSnapshot().rects.size(), 1u);
        EXPECT_EQ(process.GetSnapshot().rects[0].x, static_cast<float>(frame));
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(process.HostHeld());
    EXPECT_EQ(process.HeldFrames(), 1u);
    EXPECT_GT(keptAlive, 10);  // about one call per 15 ms of the second held second
    process.Shutdown();
}
