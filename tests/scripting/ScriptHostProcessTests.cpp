/*
 * Drives ScriptHostProcess and ScriptRuntime against a fake dotnet program that DOTNET_ROOT points
 * at. QUORVANE_FAKE_SCENARIO tells the fake how to behave, and the fake writes its arguments,
 * working directory, each line it reads and its exit into the record file. The fixture fills a
 * ScriptHostConfig and counts child processes and open descriptors before each test; TearDown
 * checks that both counts come back. Tests start the host, optionally send START, run frames, and
 * then compare the logs, the elapsed time, the snapshot and the record. Timing checks are loose
 * ranges around the host's waits.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "core/Files.h"
#include "core/Log.h"
#include "scripting/ScriptHostProcess.h"
#include "scripting/ScriptRuntime.h"
#include "support/Environment.h"
#include "support/ProcessProbe.h"
#include "support/TempDir.h"

using namespace Quorvane;
using QuorvaneTest::SetEnv;
using QuorvaneTest::TempDir;
using QuorvaneTest::UnsetEnv;

namespace {

// Uses the steady clock, so changes to the wall clock can't skew the durations the tests bound.
double SecondsOf(const std::function<void()>& action) {
    const auto start = std::chrono::steady_clock::now();
    action();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each test runs the fake "dotnet" found through DOTNET_ROOT with a scenario.
class ScriptHostProcessTest : public testing::Test {
protected:
    void SetUp() override {
        // FindDotnetHost looks in DOTNET_ROOT first (see SearchOrder), so the fake is picked ahead
        // of any installed dotnet.
        SetEnv("DOTNET_ROOT", FAKE_DOTNET_DIR);
        recordPath = dir.Path() / "record.txt";
        // Each test has its own TempDir, so records from different tests never mix.
        SetEnv("QUORVANE_FAKE_RECORD", recordPath.string());
        config.projectRoot = dir.Path();
        config.scriptHostPath = dir.Path() / "Quorvane.ScriptHost.dll";
        config.gameAssemblyPath = dir.Path() / "Game.dll";
        config.mainClass = "Game.Main";
        config.startScene = "Level 1";
        config.fixedDeltaTime = 1.0f / 60.0f;
        config.x = 2.5f;
        config.y = -1.0f;
        // The counts are taken after setup, so TearDown only catches what the test itself leaves
        // behind.
        childrenBefore = QuorvaneTest::CountChildProcesses();
        fdsBefore = QuorvaneTest::CountOpenFds();
    }
    void TearDown() override {
        // Unsetting the scenario keeps it from reaching the next test's fake.
        UnsetEnv("QUORVANE_FAKE_SCENARIO");
        EXPECT_EQ(QuorvaneTest::CountChildProcesses(), childrenBefore) << "a host process was left behind";
        EXPECT_EQ(QuorvaneTest::CountOpenFds(), fdsBefore) << "a descriptor was left open";
    }
    void Scenario(const std::string& text) { SetEnv("QUORVANE_FAKE_SCENARIO", text); }
    // Starts (and, when asked, sends START to) a host that is expected to come up.
    void StartQuietly(ScriptHostProcess& process, bool sendStart = false) {
        // Start-up log lines are captured and thrown away. The assertion comes after the capture
        // ends, because a failing ASSERT returns from the function and would leave stdout
        // captured.
        testing::internal::CaptureStdout();
        const bool ok = process.Start(config);
        if (ok && sendStart) process.SendStart();
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ok);
    }
    // Starts a host that is expected to fail; returns the seconds it took and what went to stderr.
    double FailingStart(ScriptHostProcess& process, std::string& errors) {
        testing::internal::CaptureStderr();
        bool ok = true;
        // FailingStart uses EXPECT_FALSE because ASSERT_* macros only compile in functions that
        // return void.
        const double seconds = SecondsOf([&] { ok = process.Start(config); });
        errors = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(ok);
        return seconds;
    }
    std::string Record() const { return QuorvaneTest::ReadFile(recordPath); }

    TempDir dir;
    std::filesystem::path recordPath;
    ScriptHostConfig config;
    std::size_t childrenBefore = 0;
    std::size_t fdsBefore = 0;
};

}  // namespace

// The frame reply's {n} is replaced by the frame number, so frame 1 yields a rect at x 1 and the
// warning "frame 1".
TEST_F(ScriptHostProcessTest, FullConversation) {
    Scenario("pre_ready=LOG|Info|loading;stderr=dotnet says hi;"
             "frame_reply=RECT|{n}|0|1|1|0|0|0~CAMERA|3|4~LOG|Warn|frame {n}");
    {
        ScriptRuntime runtime;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(runtime.Start(config));
        runtime.SendStart();
        InputState input;
        runtime.RunFrame(1.0f / 60.0f);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("[Info] [ScriptHost] dotnet says hi\n"), std::string::npos) << out;
        // "loading" must come before the started message, because lines sent before READY are
        // handled during Start.
        EXPECT_NE(out.find("[Info] loading\n[Info] C# script host started.\n"), std::string::npos) << out;
        EXPECT_NE(out.find("[Warn] frame 1\n"), std::string::npos) << out;
        const FrameSnapshot& snapshot = runtime.GetSnapshot();
        ASSERT_EQ(snapshot.rects.size(), 1u);
        EXPECT_EQ(snapshot.rects[0].x, 1.0f);
        EXPECT_EQ(snapshot.camera.x, 3.0f);
        runtime.Shutdown();
        // A second Shutdown must be harmless: the record below holds a single IN|SHUTDOWN and a
        // single EXIT.
        runtime.Shutdown();
    }
    // Arguments appear in order: host dll, game assembly, main class, project root, start scene,
    // then fixedDeltaTime and the two floats with six decimals. The working directory is the
    // project root. FRAME, by contrast, writes the delta in stream form, 0.0166667.
    const std::string expected = "ARG|" + (dir.Path() / "Quorvane.ScriptHost.dll").string() + "\n" +
                                 "ARG|" + (dir.Path() / "Game.dll").string() + "\n" +
                                 "ARG|Game.Main\n" +
                                 "ARG|" + dir.Path().string() + "\n" +
                                 "ARG|Level 1\nARG|0.016667\nARG|2.500000\nARG|-1.000000\n" +
                                 "CWD|" + dir.Path().string() + "\n" +
                                 "IN|START\nIN|FRAME|0.0166667||0,0|\nIN|SHUTDOWN\nEXIT\n";
    EXPECT_EQ(Record(), expected);
}

TEST_F(ScriptHostProcessTest, ArgumentsArriveIntact) {
    const auto folder = dir.Path() / "with space";
    std::filesystem::create_directories(folder);
    config.projectRoot = folder;
    // Quotes, spaces, trailing backslashes and UTF-8 bytes must reach the host unchanged.
    config.mainClass = "My \"Quoted\" Game";
    config.startScene = "Level\\ \xC3\xA9t\xC3\xA9\\";  // backslashes inside and at the end, UTF-8
    Scenario("");
    {
        ScriptHostProcess process;
        StartQuietly(process);
    }
    const std::string record = Record();
    EXPECT_NE(record.find("ARG|My \"Quoted\" Game\n"), std::string::npos) << record;
    EXPECT_NE(record.find("ARG|Level\\ \xC3\xA9t\xC3\xA9\\\n"), std::string::npos) << record;
    EXPECT_NE(record.find("ARG|" + PathToString(folder) + "\n"), std::string::npos) << record;
    EXPECT_NE(record.find("CWD|" + PathToString(folder) + "\n"), std::string::npos) << record;
}

TEST_F(ScriptHostProcessTest, ReadyLateIsAccepted) {
    // READY 1.5 s late still falls inside Start's wait.
    Scenario("ready_delay_ms=1500");
    ScriptHostProcess process;
    StartQuietly(process);
}

TEST_F(ScriptHostProcessTest, ReadyNeverFailsAndTheHostIsTerminated) {
    // The host ignores SHUTDOWN too, so Start has to terminate it; TearDown's child count checks
    // that it did.
    Scenario("ready=never;shutdown=ignore");
    ScriptHostProcess process;
    std::string errors;
    const double seconds = FailingStart(process, errors);
    EXPECT_EQ(errors, "[Error] Script host did not become ready.\n");
    // Start gives up after roughly five seconds: not at once, and not hanging.
    EXPECT_GT(seconds, 4.9);
    EXPECT_LT(seconds, 8.0);
    // Start still sends SHUTDOWN before giving up on the host.
    EXPECT_NE(Record().find("IN|SHUTDOWN"), std::string::npos);
}

// A host that ends before READY is reported once, by its own words when it had
// any, else by how it ended; never by a timeout it did not cause.
TEST_F(ScriptHostProcessTest, HostThatExitsBeforeReadyFailsAtOnceByItsRealCause) {
    struct Case {
        std::string scenario;
        std::string errors;
    };
    // With an ERROR line before the exit, that message alone is reported. Without one, the
    // exit-code headline comes first, followed by the stderr lines tagged [ScriptHost].
    const Case cases[] = {
        {"exit_before_ready=1;pre_ready=ERROR|no such game", "[Error] no such game\n"},
        {"exit_before_ready=1;stderr=You must install .NET",
         "[Error] The script host exited unexpectedly (exit code 1).\n[Error] [ScriptHost] You must install .NET\n"},
    };
    for (const Case& c : cases) {
        Scenario(c.scenario);
        ScriptHostProcess process;
        std::string errors;
        const double seconds = FailingStart(process, errors);
        EXPECT_EQ(errors, c.errors) << c.scenario;
        // This is far below the ready wait, so the exit is detected when it happens rather than by
        // timing out.
        EXPECT_LT(seconds, 2.5) << c.scenario;
    }
}

TEST_F(ScriptHostProcessTest, StartedNeverCarriesOnSilently) {
    // The fake never answers START; SendStart waits about five seconds, returns without logging,
    // and IsStarted stays false.
    Scenario("started=never");
    ScriptHostProcess process;
    StartQuietly(process);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const double seconds = SecondsOf([&] { process.SendStart(); });
    EXPECT_EQ(testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(process.IsStarted());
    EXPECT_GT(seconds, 4.9);
    EXPECT_LT(seconds, 8.0);
}

TEST_F(ScriptHostProcessTest, LateAnswersLagOneFrame) {
    // Each reply arrives 700 ms late. The first RunFrame gives up after at least half a second
    // without END_FRAME. The second returns on frame 1's late answer, so frame 2 shows frame 1's
    // rect.
    Scenario("frame_delay_ms=700;frame_reply=RECT|{n}|0|1|1|0|0|0");
    ScriptHostProcess process;
    StartQuietly(process, true);
    InputState input;
    testing::internal::CaptureStdout();

    const double first = SecondsOf([&] { process.RunFrame(0.01f, input); });
    EXPECT_GT(first, 0.49);
    EXPECT_FALSE(process.FrameEnded());
    EXPECT_TRUE(process.GetSnapshot().rects.empty());

    process.RunFrame(0.01f, input);  // ends at frame 1's late END_FRAME
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "a host that declared nothing stalls silently";
    EXPECT_TRUE(process.FrameEnded());
    ASSERT_EQ(process.GetSnapshot().rects.size(), 1u);
    EXPECT_EQ(process.GetSnapshot().rects[0].x, 1.0f);
}

// A host that ends without SHUTDOWN is noticed within a frame, whatever it
// declared: one line saying how it ended, then its last output as errors.
TEST_F(ScriptHostProcessTest, HostThatDiesMidRunIsNoticedWithinAFrame) {
    struct Case {
        std::string scenario;
        std::string headline;
    };
#if defined(_WIN32)
    // Windows has no signals: abort() ends a process with exit code 3.
    const std::string aborted = "The script host exited unexpectedly (exit code 3).";
#else
    const std::string aborted = "The script host exited unexpectedly (signal 6, SIGABRT).";
#endif
    const Case cases[] = {
        {"exit_code=3", "The script host exited unexpectedly (exit code 3)."},
        {"exit_code=0", "The script host exited unexpectedly (exit code 0)."},
        {"die_signal=6", aborted},
        {"die_signal=6;pre_ready=EXTENSIONS|draw,frames", aborted},
    };
    for (const Case& c : cases) {
        // The host answers frame 1, then dies and leaves two crash lines on stderr; "~" separates
        // lines in a scenario value. The last case also declares "frames", to show that a death is
        // noticed whatever the host declared.
        Scenario("die_after_frames=1;crash=Stack overflow.~   at Game.Recurse();frame_reply=CAMERA|7|8~RECT|0|0|1|1|0|0|0;" +
                 c.scenario);
        ScriptHostProcess process;
        StartQuietly(process, true);
        InputState input;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        double seconds = 0;
        // The loop stops on the first frame that notices the death, and seconds keeps that frame's
        // duration.
        for (int frame = 0; frame < 3 && !process.HostDied(); ++frame) {
            seconds = SecondsOf([&] { process.RunFrame(0.01f, input); });
        }
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string errors = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(process.HostDied()) << c.scenario;
        EXPECT_LT(seconds, 1.5) << c.scenario;
        EXPECT_EQ(errors, "[Error] " + c.headline + "\n[Error] [ScriptHost] Stack overflow.\n[Error] [ScriptHost]    at Game.Recurse()\n")
            << c.scenario;
        // Crash lines go to stderr and to DeathReport only, never to stdout.
        EXPECT_EQ(out.find("Stack overflow"), std::string::npos) << out;
        const std::vector<std::string> report{c.headline, "Stack overflow.", "   at Game.Recurse()"};
        EXPECT_EQ(process.DeathReport(), report) << c.scenario;
        // The snapshot keeps frame 1's camera (x 7), the last frame the host finished.
        EXPECT_EQ(process.GetSnapshot().camera.x, 7.0f);
        // Shutdown is quick because nothing is sent to a dead host and there is nothing left to
        // wait for.
        const double shutdown = SecondsOf([&] { process.Shutdown(); });
        EXPECT_LT(shutdown, 1.0);
        EXPECT_EQ(Record().find("IN|SHUTDOWN"), std::string::npos) << "a dead host hears nothing more";
    }
}

// An exit that follows SHUTDOWN is the expected end: no error is logged, and HostDied stays false.
TEST_F(ScriptHostProcessTest, HostThatEndsAfterShutdownIsNoNews) {
    Scenario("frame_reply=RECT|0|0|1|1|0|0|0");
    ScriptHostProcess process;
    StartQuietly(process, true);
    InputState input;
    testing::internal::CaptureStderr();
    process.RunFrame(0.01f, input);
    process.Shutdown();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(process.HostDied());
}

// A "frames" host numbers its END_FRAME lines: after a slow frame the runtime
// drops the late answers and each later frame draws its own lines, with one
// warning for the whole stall.
TEST_F(ScriptHostProcessTest, NumberedFramesRecoverFromAStallWithOneWarning) {
    // With end_frame=never, only the numbered END_FRAME|n lines end frames. Frame 2's reply comes
    // 1200 ms late.
    Scenario("pre_ready=EXTENSIONS|frames;end_frame=never;slow_frame=2;slow_ms=1200;"
             "frame_reply=RECT|{n}|0|1|1|0|0|0~END_FRAME|{n}");
    ScriptHostProcess process;
    StartQuietly(process, true);
    InputState input;
    testing::internal::CaptureStdout();
    process.RunFrame(0.01f, input);
    ASSERT_TRUE(process.FrameEnded());
    std::vector<int> endedFrames;
    // During the stall, answers numbered for older frames are dropped instead of drawn. Each frame
    // that does end must show the rect whose x equals its own number.
    for (int frame = 2; frame <= 9; ++frame) {
        process.RunFrame(0.01f, input);
        if (!process.FrameEnded()) continue;
        endedFrames.push_back(frame);
        const auto& rects = process.GetSnapshot().rects;
        ASSERT_EQ(rects.size(), 1u) << "frame " << frame;
        EXPECT_EQ(rects[0].x, static_cast<float>(frame)) << "frame " << frame << " drew another frame's lines";
    }
    const std::string out = testing::internal::GetCapturedStdout();
    // The warning is given once for the whole stall, naming the frame that first overran 500 ms.
    EXPECT_EQ(out, "[Warn] frame 2: the script host took longer than 500 ms\n");
    ASSERT_FALSE(endedFrames.empty());
    EXPECT_EQ(endedFrames.back(), 9);
    // The last frame ends, and at least five of the eight do, which shows the stream caught up
    // after the stall.
    EXPECT_GE(endedFrames.size(), 5u);
}

TEST_F(ScriptHostProcessTest, QuitAndGameFailureArriveFromAFramesHost) {
    Scenario("pre_ready=EXTENSIONS|frames;end_frame=never;"
             "frame_reply=GAME_FAILED|Update|System.InvalidOperationException|boom\\nline two~"
             "GAME_STACK|42|MyGame.Main.Update|/src/Main.cs~GAME_STACK|0|MyGame.Main.Helper|~QUIT~END_FRAME|{n}");
    ScriptHostProcess process;
    StartQuietly(process, true);
    InputState input;
    testing::internal::CaptureStderr();
    process.RunFrame(0.01f, input);
    process.RunFrame(0.01f, input);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Error] Update failed: System.InvalidOperationException: boom\nline two\n"
              "   at MyGame.Main.Update in /src/Main.cs:line 42\n"
              "   at MyGame.Main.Helper\n");
    EXPECT_TRUE(process.QuitRequested());
    ASSERT_TRUE(process.GameFailed().has_value());
    EXPECT_EQ(process.GameFailed()->frames.size(), 2u);
}

TEST_F(ScriptHostProcessTest, ShutdownIgnoredIsTerminated) {
    // With SHUTDOWN ignored, Shutdown waits at least 0.3 s before terminating the host. The killed
    // host never writes EXIT.
    Scenario("shutdown=ignore");
    ScriptHostProcess process;
    StartQuietly(process);
    const double seconds = SecondsOf([&] { process.Shutdown(); });
    EXPECT_GT(seconds, 0.29);
    EXPECT_LT(seconds, 2.0);
    EXPECT_EQ(Record().find("EXIT"), std::string::npos);
}

TEST_F(ScriptHostProcessTest, EndlessLineIsCappedAndDropped) {
    // The flood line of 200000 bytes exceeds the 64 KiB cap passed to the constructor. It is
    // dropped with one error, and reading resumes at the next line, so "after" still arrives.
    Scenario("flood=200000;pre_ready=LOG|Info|after");
    ScriptHostProcess process(64 * 1024);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(process.Start(config));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Error] Script host sent a line longer than 65536 bytes; it was dropped.\n");
    EXPECT_EQ(out, "[Info] after\n[Info] C# script host started.\n");
}

TEST_F(ScriptHostProcessTest, LaunchFailure) {
    const auto fakeRoot = dir.Path() / "dotnet-root";
    // The file exists but can't be run. Start reports the launch failure, and the later Shutdown
    // must do nothing harmful.
    dir.Write(fakeRoot / kDotnetFileName, "not a program");  // exists but cannot be run
    SetEnv("DOTNET_ROOT", fakeRoot.string());
    ScriptHostProcess process;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(process.Start(config));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Error] Could not start .NET script host. Make sure dotnet is available on PATH.\n");
    process.Shutdown();
}

// The lookup order is DOTNET_ROOT, then .dotnet in the user's home, then plain "dotnet" for PATH.
// Files are added from lowest priority to highest, so each step shows the stronger place winning.
TEST(FindDotnetHost, SearchOrder) {
    TempDir dir;
    // The home variable is restored at the end, so later tests in the same process see it
    // unchanged.
    const std::string savedHome = std::getenv(kUserHomeVariable) ? std::getenv(kUserHomeVariable) : "";
    SetEnv("DOTNET_ROOT", (dir.Path() / "empty").string());
    SetEnv(kUserHomeVariable, (dir.Path() / "home").string());
    EXPECT_EQ(ScriptHostProcess::FindDotnetHost(), "dotnet");
    const auto inHome = dir.Write(std::filesystem::path("home") / ".dotnet" / kDotnetFileName, "");
    EXPECT_EQ(ScriptHostProcess::FindDotnetHost(), inHome);
    const auto inRoot = dir.Write(std::filesystem::path("empty") / kDotnetFileName, "");
    EXPECT_EQ(ScriptHostProcess::FindDotnetHost(), inRoot);
    SetEnv(kUserHomeVariable, savedHome);
    UnsetEnv("DOTNET_ROOT");
}
