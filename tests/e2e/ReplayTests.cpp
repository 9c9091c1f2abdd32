/*
 * Records and replays runs against the scripted fake host, judging each run by the lines a host
 * actually receives. Each test starts the runtime as a subprocess with the project's options, then
 * reads the fake host's record file and keeps only its IN| lines through Received. This lets a
 * recording run and its replay be compared byte for byte. The fake host appends to its record, so
 * a test deletes the record before each later run; otherwise Received would mix the lines of both
 * runs.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "support/FakeHostProject.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

using QuorvaneTest::FakeHostProject;
using QuorvaneTest::ReadFile;
using QuorvaneTest::RunProcess;

// Record and replay against the scripted host: what reaches a host, byte for byte.
namespace {

// The built runtime's path, taken from the QUORVANE_EXE macro.
const std::string kRuntime = QUORVANE_EXE;

// The IN| lines the fake host received, without the prefix.
std::string Received(const FakeHostProject& project) {
    // Collects the text after each "IN|" up to the next newline, adding one newline per line. For
    // example, "CWD|x\nIN|START\nIN|FRAME|0.1\n" gives "START\nFRAME|0.1\n".
    std::string received;
    const std::string record = project.Record();
    for (std::size_t at = 0; (at = record.find("IN|", at)) != std::string::npos;) {
        const std::size_t end = record.find('\n', at);
        // The prefix is three characters, hence the +3 and -3. When no newline follows, end is
        // npos and substr takes the rest of the record.
        received += record.substr(at + 3, end - at - 3) + "\n";
        // Searching again from the newline moves past this line; when end is npos the next find
        // also returns npos and the loop stops.
        at = end;
    }
    return received;
}

}  // namespace

// With an empty scenario the host declares no extensions, so --seed 77 reaches only the replay
// file, not the host. Replaying must still feed the host the recorded frame lines.
TEST(Replay, AHostThatDeclaresNothingHearsNoSeedAndGetsTheRecordedFramesBack) {
    FakeHostProject project(R"({"mainClass": "Game.Main", "name": "Fake"})", "");
    const auto replay = project.cwd.Path() / "run.replay";
    auto result = RunProcess({kRuntime, "--headless", "--frames", "4", "--seed", "77", "--record", replay.string(), "game"},
                             project.options);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string recorded = Received(project);
    // The host's first line is START, with FRAME lines straight after it.
    EXPECT_EQ(recorded.rfind("START\nFRAME|", 0), 0u) << recorded;  // no SEED line for this host
    const std::string file = ReadFile(replay);
    // The replay file opens with a version line, a GAME line holding the project name and
    // mainClass, and the seed, before its first frame.
    EXPECT_EQ(file.rfind("QUORVANE-REPLAY|1\nGAME|Fake|Game.Main\nSEED|77\nFRAME|", 0), 0u) << file;

    std::filesystem::remove(project.record);  // the fake host appends
    // No --frames is given, so the replay alone decides the length: the run stops after the 4
    // recorded frames.
    result = RunProcess({kRuntime, "--headless", "--replay", replay.string(), "game"}, project.options);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("[Info] The replay ended after 4 frames.\n"), std::string::npos) << result.out;
    EXPECT_EQ(Received(project), recorded);  // the same frame lines, whatever the clock said this time
}

// The scenario makes the host declare the replay and reload extensions before it is ready. A
// replay-aware host is sent the seed before START; a reloading host under --watch is also sent a
// WATCH line. No --seed is passed, so the test reads back whatever seed the runtime chose.
TEST(Replay, ADeclaringHostGetsTheSeedBeforeStartAndTheRecordedSeedOnReplay) {
    FakeHostProject project(R"({"mainClass": "Game.Main", "name": "Fake"})", "pre_ready=EXTENSIONS|replay,reload");
    const auto replay = project.cwd.Path() / "run.replay";
    auto result = RunProcess({kRuntime, "--headless", "--frames", "2", "--record", replay.string(), "--watch", "game"},
                             project.options);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string file = ReadFile(replay);
    // Takes the whole SEED line from the replay file without its newline: from the first "SEED|"
    // up to the next '\n'.
    const std::string seedLine = file.substr(file.find("SEED|"), file.find('\n', file.find("SEED|")) - file.find("SEED|"));
    const std::string watched = (project.cwd.Path() / "game").string();
    // The required order is the seed, then WATCH with the absolute game folder, then START, then
    // the frames.
    EXPECT_EQ(Received(project).rfind(seedLine + "\nWATCH|" + watched + "\nSTART\nFRAME|", 0), 0u) << Received(project);

    std::filesystem::remove(project.record);  // the fake host appends
    result = RunProcess({kRuntime, "--headless", "--replay", replay.string(), "game"}, project.options);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The replay run has no --watch, so the recorded seed is followed directly by START.
    EXPECT_EQ(Received(project).rfind(seedLine + "\nSTART\nFRAME|", 0), 0u) << Received(project);
}

// The host declares no reload extension, so --watch only costs a warning. The run still exits 0
// and the host gets no WATCH line before START.
TEST(Replay, WatchWithAHostThatCannotReloadIsAWarning) {
    FakeHostProject project(R"({"mainClass": "Game.Main"})", "");
    const auto result = RunProcess({kRuntime, "--headless", "--frames", "1", "--watch", "game"}, project.options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find(
                  "[Warn] --watch needs a script host that reloads games; this one does not, so changes are not picked up.\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(Received(project).rfind("START\n", 0), 0u);
}

// A replay that could hang the run or speak for the runtime is refused before the
// host starts: a FIFO no one writes to, a line the runtime never records.
TEST(Replay, AReplayThatCouldHangOrInjectLinesIsRefusedAtOnce) {
    FakeHostProject project(R"({"mainClass": "Game.Main", "name": "Fake"})", "");
    const auto injecting = project.cwd.Path() / "injecting.replay";
    {
        std::ofstream file(injecting, std::ios::binary);
        file << "QUORVANE-REPLAY|1\nGAME|Fake|Game.Main\nSEED|1\nFRAME|0.1||0,0|\nSHUTDOWN\nFRAME|0.1||0,0|\nEND|2\n";
    }
    struct Case {
        std::filesystem::path path;
        std::string message;
    };
    std::vector<Case> cases = {
        {injecting, "is damaged: line 5 (SHUTDOWN) is not a line a replay holds."},
    };
#if !defined(_WIN32)
    const auto fifo = project.cwd.Path() / "fifo.replay";
    // A named pipe, readable and writable by the owner only, that nothing ever writes to. A run
    // that tried to read it would block, which the time check below would catch. The Windows build
    // skips this case.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    cases.push_back({fifo, "(it is not a regular file)"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        // Clears the host record so that an empty Received result shows this run never started a
        // host.
        std::filesystem::remove(project.record);
        const auto start = std::chrono::steady_clock::now();
        const auto result = RunProcess({kRuntime, "--headless", "--replay", c.path.string(), "game"}, project.options);
        // A refusal has to come quickly; a run that waited on the pipe would exceed this bound.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(Received(project), "");  // no host was started
    }
}
