/*
 * Start-up tests that launch the built runtime as a subprocess and check its exit code, its exact
 * error, warning and info lines, and, through the fake script host, the lines the host recorded.
 * RunIn starts the runtime in a given folder with default options and no host setup, for failures
 * that happen before any host starts. FakeHostProject supplies a game folder, environment and
 * record file for runs that reach the host. The cases cover how the game folder is found,
 * project.json errors and warnings, frame counts in headless and windowed runs, overlapped frames,
 * virtual gamepads, missing displays and host start-up failures.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <sstream>

#include "support/FakeHostProject.h"
#include "support/ImageFile.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

using QuorvaneTest::ProcessOptions;
using QuorvaneTest::RunProcess;
using QuorvaneTest::TempDir;

namespace {

const std::string kRuntime = QUORVANE_EXE;
using QuorvaneTest::FakeHostProject;
using QuorvaneTest::kHostBuildPath;

// The arguments are taken by value, so putting the runtime path in front changes only this copy.
// The options set nothing but the working folder.
QuorvaneTest::ProcessResult RunIn(const std::filesystem::path& cwd, std::vector<std::string> args) {
    args.insert(args.begin(), kRuntime);
    ProcessOptions options;
    options.workingDirectory = cwd;
    return RunProcess(args, options);
}

}  // namespace

// With no folder argument and no project.json in the working folder, the default is
// samples/BasicGame under it. The error names that absolute path, and nothing is written to
// stdout.
TEST(Startup, MissingProjectFileNamesTheAbsolutePath) {
    TempDir cwd;
    const auto result = RunIn(cwd.Path(), {"--headless"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "[Error] Could not open file: " + (cwd.Path() / "samples" / "BasicGame" / "project.json").string() + "\n");
    EXPECT_EQ(result.out, "");
}

TEST(Startup, ProjectErrorsEndWithExitCodeOne) {
    struct Case { std::string json; std::string message; };
    // A message that starts with ':' carries a line and column, and the runtime puts the absolute
    // project.json path in front of it. For the height case: in {"mainClass": "M", "height":
    // 5000000000} the number starts at column 30, and 5000000000 is far above the 16384 limit.
    const Case cases[] = {
        {R"({"name": "NoMain"})", "project.json must define mainClass."},
        {R"({"mainClass": "M", "height": 5000000000})",
         ":1:30: \"height\" is 5000000000, which is out of range; it must be a whole number of pixels from 1 to 16384."},
    };
    for (const Case& c : cases) {
        TempDir cwd;
        cwd.Write("game/project.json", c.json);
        // The extra argument after the folder does not change the error or the exit code.
        const auto result = RunIn(cwd.Path(), {"--headless", "game", "ignored"});
        EXPECT_EQ(result.exitCode, 1) << c.json;
        // Builds the file prefix only for positioned messages, so the expected line is either
        // "[Error] <path>:1:30: ..." or "[Error] project.json must define mainClass.".
        const std::string file = c.message[0] == ':' ? (cwd.Path() / "game" / "project.json").string() : "";
        EXPECT_EQ(result.err, "[Error] " + file + c.message + "\n") << c.json;
    }
}

// `quorvane` typed in a game's own folder runs that game when there is no
// samples/BasicGame; a path to project.json runs its folder; another file is
// named as the mistake it is.
TEST(Startup, TheGameFolderIsFoundFromWhereTheUserStands) {
    FakeHostProject project(R"({"mainClass": "M"})", "");
    // A project.json directly in the working folder, with no samples/BasicGame present. The
    // runtime must run this one, and the host's CWD must be the working folder itself.
    project.cwd.Write("project.json", R"({"mainClass": "M", "name": "Here"})");
    auto result = RunProcess({kRuntime, "--headless", "--frames", "1"}, project.options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("[Info] Running project: Here\n"), std::string::npos) << result.out;
    EXPECT_NE(project.Record().find("CWD|" + project.cwd.Path().string() + "\n"), std::string::npos) << project.Record();

    const std::filesystem::path file = project.cwd.Path() / "game" / "project.json";
    // A relative and an absolute path to game/project.json both run the game folder. That
    // project.json has no name, so the reported name is the folder's, "game".
    for (const std::string& given : {std::string("game/project.json"), file.string()}) {
        result = RunProcess({kRuntime, "--headless", "--frames", "1", given}, project.options);
        EXPECT_EQ(result.exitCode, 0) << given << "\n" << result.err;
        EXPECT_NE(result.out.find("[Info] Running project: game\n"), std::string::npos) << given << "\n" << result.out;
    }

    project.cwd.Write("game/notes.txt", "");
    // A file that is not project.json is refused with exit code 1, and the message repeats the
    // argument exactly as typed.
    result = RunProcess({kRuntime, "--headless", "game/notes.txt"}, project.options);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "[Error] game/notes.txt is a file; give the game's folder, the one that holds project.json.\n");

    // samples/BasicGame, when it is there, stays the default.
    project.cwd.Write("samples/BasicGame/project.json", R"({"mainClass": "M", "name": "Sample"})");
    // Once samples/BasicGame/project.json exists, it wins over the project.json in the working
    // folder.
    result = RunProcess({kRuntime, "--headless", "--frames", "1"}, project.options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("[Info] Running project: Sample\n"), std::string::npos) << result.out;
}

// A mainClass of megabytes makes a command line the system refuses: that is
// what the user is told, not to look for dotnet.
TEST(Startup, ACommandLineTooLongIsReportedAsThat) {
    // A mainClass of 3 * 1024 * 1024 = 3145728 bytes, the number the error has to report.
    FakeHostProject project(R"({"mainClass": ")" + std::string(3 * 1024 * 1024, 'M') + R"("})", "");
    const auto result = RunProcess({kRuntime, "--headless", "--frames", "1", "game"}, project.options);
    EXPECT_EQ(result.exitCode, 1);
    // The message gives the byte sizes of both values that go onto the host's command line;
    // startScene is not set, so it counts 0 bytes.
    EXPECT_EQ(result.err,
              "[Error] Could not start .NET script host: its command line is longer than the system allows (mainClass is "
              "3145728 bytes, startScene 0 bytes). Check mainClass and startScene in project.json.\n");
}

// The test-only virtual gamepads drive a headless run too, so a game's gamepad
// play can be tested in CI: the same script, the same slots as with a window.
TEST(Startup, HeadlessRunsPlayTheVirtualGamepadScript) {
    // Declaring the input extension makes the host receive XPAD lines. In the gamepad script, each
    // leading number is the frame, counting from 1, whose FRAME line the change precedes. For
    // example, "2 connect" shows up as the first XPAD line, just before the second FRAME line.
    FakeHostProject project(R"({"mainClass": "M"})", "pre_ready=EXTENSIONS|input");
    // DISPLAY is removed to show that the virtual gamepads need no display.
    project.options.env["DISPLAY"] = std::nullopt;
    project.options.env["QUORVANE_TEST_VIRTUAL_GAMEPADS"] =
        "2 connect; 3 press 0 A; 3 axis 0 leftx 1; 4 connect; 5 disconnect 0; 6 release 1 B; 6 axis 1 righttrigger 1";
    const auto result = RunProcess({kRuntime, "--headless", "--frames", "6", "game"}, project.options);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The XPAD lines in front of each FRAME line, frame by frame.
    std::vector<std::string> pads(1);
    // pads starts with one entry for the lines before the first FRAME. Each FRAME line opens a new
    // entry, so pads[k] holds the XPAD lines sent in front of frame k+1.
    std::istringstream lines(project.Record());
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("IN|FRAME|", 0) == 0) pads.emplace_back();
        // substr(3) drops the "IN|" prefix, so entries read "XPAD|...;".
        if (line.rfind("IN|XPAD|", 0) == 0) pads.back() += line.substr(3) + ";";
    }
    // Six FRAME lines plus the entry before the first make 7. The last entry, after frame 6, is
    // not checked.
    ASSERT_EQ(pads.size(), 7u) << project.Record();
    EXPECT_EQ(pads[0], "");
    EXPECT_EQ(pads[1], "XPAD|0|0|0|0|0|0|0|0;");
    EXPECT_EQ(pads[2], "XPAD|0|1|1|0|0|0|0|0;");
    EXPECT_EQ(pads[3], "XPAD|0|1|1|0|0|0|0|0;XPAD|1|0|0|0|0|0|0|0;");
    // Once slot 0 disconnects, the second pad is still reported as slot 1, not moved down to 0.
    EXPECT_EQ(pads[4], "XPAD|1|0|0|0|0|0|0|0;") << "the other pad keeps its slot";
    EXPECT_EQ(pads[5], "XPAD|1|0|0|0|0|0|0|1;");
}

TEST(Startup, MissingScriptHostThenMissingGameAssembly) {
    TempDir cwd;
    cwd.Write("game/project.json", R"({"mainClass": "M", "mainAssembly": "Game.dll"})");
    // A copy of the runtime away from the checkout: the built one would find the
    // script host built in its own checkout.
    TempDir elsewhere;
    const auto runtime = elsewhere.Path() / "a" / "b" / std::filesystem::path(kRuntime).filename();
    std::filesystem::create_directories(runtime.parent_path());
    std::filesystem::copy_file(kRuntime, runtime);
    const auto runCopy = [&] {
        ProcessOptions options;
        options.workingDirectory = cwd.Path();
        return RunProcess({runtime.string(), "--headless", "game"}, options);
    };
    auto result = runCopy();
    EXPECT_EQ(result.exitCode, 1);
    // With no script host found for the copied runtime, the error names the expected host path
    // under the working folder.
    EXPECT_EQ(result.err, "[Error] Script host was not found: " + (cwd.Path() / kHostBuildPath).string() + "\n");

    // An empty file at that path is enough to get past the host check. The next failure is then
    // the game assembly, resolved inside the game folder; this shows the host is checked first.
    cwd.Write(kHostBuildPath, "");
    result = runCopy();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "[Error] Game assembly was not found: " + (cwd.Path() / "game" / "Game.dll").string() + "\n");
}

TEST(Startup, HelpVersionAndUnknownOption) {
    TempDir cwd;
    auto result = RunIn(cwd.Path(), {"--help"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.out.find("Usage: quorvane"), std::string::npos);
    result = RunIn(cwd.Path(), {"--version"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out.rfind("quorvane ", 0), 0u);
    result = RunIn(cwd.Path(), {"--fullscreen"});
    EXPECT_EQ(result.exitCode, 1);
    // The error is exact, and it points to --help.
    EXPECT_EQ(result.err, "[Error] Unknown option: --fullscreen (see --help).\n");
}

TEST(Startup, StartsTheHostThroughDotnetRootAndShutsItDown) {
    FakeHostProject project(R"({"mainClass": "Game.Main", "name": "Fake"})", "pre_ready=LOG|Info|game loading");
    const auto result = RunProcess({kRuntime, "--headless", "--frames", "3", "game"}, project.options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // The host's own log line must open stdout, before the runtime's "script host started" line;
    // stderr must be empty.
    EXPECT_EQ(result.out.find("[Info] game loading\n[Info] C# script host started.\n"), 0u) << result.out;
    EXPECT_NE(result.out.find("[Info] Running project: Fake\n"), std::string::npos) << result.out;
    const std::string lines = project.Record();
    // The host runs in the game folder. It gets START, and at the end SHUTDOWN, after which it
    // records EXIT.
    EXPECT_NE(lines.find("CWD|" + (project.cwd.Path() / "game").string() + "\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("IN|START\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("IN|SHUTDOWN\nEXIT\n"), std::string::npos) << lines;
}

TEST(Startup, HeadlessRunsTheGivenNumberOfFrames) {
    FakeHostProject project(R"({"mainClass": "M"})", "");
    project.options.env["DISPLAY"] = std::nullopt;
    const auto result = RunProcess({kRuntime, "--headless", "--frames", "3", "game"}, project.options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string lines = project.Record();
    // The frames are checked from the START line onward; 9 is the length of "IN|START\n".
    const auto start = lines.find("IN|START\n");
    ASSERT_NE(start, std::string::npos) << lines;
    std::string rest = lines.substr(start + 9);
    // The first delta counts from the end of start-up; only its form is fixed.
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_EQ(rest.rfind("IN|FRAME|", 0), 0u) << rest;
        const std::string line = rest.substr(0, rest.find('\n'));
        // Each frame line is IN|FRAME|<delta>||0,0|. find('|', 9) skips the delta field, whose
        // value depends on timing, and the rest must match exactly.
        EXPECT_EQ(line.substr(line.find('|', 9)), "||0,0|") << line;
        rest = rest.substr(rest.find('\n') + 1);
    }
    // After exactly three frames, nothing but SHUTDOWN and EXIT may follow.
    EXPECT_EQ(rest, "IN|SHUTDOWN\nEXIT\n");
}

// Overlapped frames (from project.json or the command line) still give the host
// exactly N frames and draw every one of them: the last picture is frame N's.
TEST(Startup, OverlappedFramesDrawEveryFrameTheLastIncluded) {
    struct Case {
        const char* json;
        std::vector<std::string> extra;
    };
    // Overlapping is switched on in two ways, by project.json and by command-line options with
    // three render threads; both must give the same result.
    for (const Case& c : {Case{R"({"mainClass": "M", "overlapFrames": true})", {}},
                          Case{R"({"mainClass": "M"})", {"--overlap-frames", "--render-threads", "3"}}}) {
        SCOPED_TRACE(c.json);
        // {n} in the reply is the frame number, so frame 7 draws a 10 pixel red square starting at
        // x 70. The checks below test that span, 70 to 79, in the top pixel row.
        FakeHostProject project(c.json, "frame_reply=RECT|{n}0|0|10|10|255|0|0");
        const auto shot = project.cwd.Path() / "shot.png";
        std::vector<std::string> args{kRuntime, "--headless", "--frames", "7", "--screenshot", shot.string(), "game"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto result = RunProcess(args, project.options);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out.find("[Warn]"), std::string::npos) << result.out;
        const std::string lines = project.Record();
        std::size_t frames = 0;
        // Counting resumes one character past each match, so each IN|FRAME| is counted once.
        for (std::size_t at = lines.find("IN|FRAME|"); at != std::string::npos; at = lines.find("IN|FRAME|", at + 1)) ++frames;
        EXPECT_EQ(frames, 7u) << lines;
        int width = 0, height = 0;
        const std::vector<unsigned char> pixels = QuorvaneTest::LoadRgb(shot, width, height);
        ASSERT_EQ(width, 1280);
        // Looks at pixel x of the top row, 3 bytes per pixel; red means R 255 and G 0.
        const auto red = [&](int x) { return pixels[static_cast<std::size_t>(x) * 3] == 255 && pixels[x * 3 + 1] == 0; };
        EXPECT_TRUE(red(70) && red(79)) << "frame 7's square";
        // x 60 lies in frame 6's square and x 80 would lie in frame 8's, so the picture must be
        // frame 7's alone.
        EXPECT_FALSE(red(60) || red(80)) << "an earlier or later frame's square";
    }
}

TEST(Startup, WindowedRunEndsAfterFramesWithTheHostShutDown) {
#if !defined(_WIN32)
    // A windowed run needs an X display; the test is skipped when DISPLAY is unset.
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (scripts/test starts Xvfb)";
#endif
    FakeHostProject project(R"({"mainClass": "M", "width": 200, "height": 100, "title": "e2e window"})",
                            "frame_reply=RECT|0|0|10|10|255|0|0~SPRITE|0|0|8|8|1|2|3|missing.png");
    const auto result = RunProcess({kRuntime, "--frames", "5", "game"}, project.options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("[Warn] Texture not found: "), std::string::npos) << result.out;
    const std::string lines = project.Record();
    std::size_t frames = 0;
    // Here the count moves on by ++at after each match.
    for (std::size_t at = 0; (at = lines.find("IN|FRAME|", at)) != std::string::npos; ++at) ++frames;
    EXPECT_EQ(frames, 5u) << lines;
    EXPECT_NE(lines.find("IN|SHUTDOWN\nEXIT\n"), std::string::npos) << lines;
}

#if !defined(_WIN32)
// Without a display the one error line says why and what to do.
TEST(Startup, NoDisplayNamesTheCauseAndTheFix) {
    struct Case {
        std::optional<std::string> display;
        std::string error;
    };
    // One case has no DISPLAY at all, the other a display that cannot be opened. The second is
    // compared only as a prefix, since the line goes on past the shown text.
    const Case cases[] = {
        {std::nullopt,
         "[Error] Failed to create the window: no display is set (DISPLAY is empty). Set DISPLAY to a running X server "
         "(for example DISPLAY=:0), or run with --headless to play without a window.\n"},
        {":4321",
         "[Error] Failed to create the window: the display \":4321\" (DISPLAY) cannot be opened"},
    };
    for (const Case& c : cases) {
        FakeHostProject project(R"({"mainClass": "M"})", "");
        project.options.env["DISPLAY"] = c.display;
        // Wayland and SDL_VIDEODRIVER are cleared so that only DISPLAY decides which display the
        // runtime tries.
        project.options.env["WAYLAND_DISPLAY"] = std::nullopt;
        project.options.env["SDL_VIDEODRIVER"] = std::nullopt;
        const auto result = RunProcess({kRuntime, "game"}, project.options);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err.substr(0, c.error.size()), c.error) << result.err;
        EXPECT_NE(result.err.find("--headless"), std::string::npos) << result.err;
        // Exactly one newline means the whole failure is one error line.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
}
#endif

// project.json mistakes reach the user as warnings, and the game still runs.
TEST(Startup, ProjectJsonMistakesAreWarnedAndTheGameRuns) {
    struct Case {
        std::string json;
        std::string warning;  // after "[Warn] FILE:"
    };
    const Case cases[] = {
        {R"({"mainClass": "M", "widht": 960})", R"(1:20: unknown key "widht" (did you mean "width"?); it is ignored)"},
        {"{\"mainClass\": \"M\"\n\"width\": 960}",
         "2:1: project.json is not valid JSON: syntax error while parsing object - unexpected string literal; expected '}' "
         "(is a comma missing?); the values are read as far as they can be"},
        {R"({"mainClass": "M", "width": "960"})", R"(1:20: "width" should be a whole number, not a string; it is ignored)"},
        {R"({"mainClass": "M", "backgroundColor": "#f00"})",
         R"(1:20: "backgroundColor" should be a colour written "#rrggbb"; "#f00" is ignored)"},
    };
    for (const Case& c : cases) {
        FakeHostProject project(c.json, "");
        const auto result = RunProcess({kRuntime, "--headless", "--frames", "2", "game"}, project.options);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        const std::string file = (project.cwd.Path() / "game" / "project.json").string();
        // The warning must open stdout, with the absolute project.json path and a colon in front
        // of the position.
        EXPECT_EQ(result.out.rfind("[Warn] " + file + ":" + c.warning + "\n", 0), 0u) << result.out;
    }
}
