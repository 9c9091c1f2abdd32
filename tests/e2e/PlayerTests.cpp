// A published game as a player gets it: the runtime beside project.json, started
// with no folder argument from elsewhere, logging to the player's own folder.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/ErrorScreen.h"
#include "core/Files.h"
#include "platform/Window.h"
#include "render/Canvas.h"
#include "support/FakeHostProject.h"
#include "support/ImageFile.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

using QuorvaneTest::ProcessOptions;
using QuorvaneTest::ProcessResult;
using QuorvaneTest::RunProcess;
using QuorvaneTest::TempDir;

namespace {

#if defined(_WIN32)
constexpr const char* kStateVariable = "LOCALAPPDATA";
#else
constexpr const char* kStateVariable = "XDG_STATE_HOME";
#endif

// game/: a copy of the runtime, project.json and a stand-in script host where a
// published game keeps its own; the player's state folder and a working folder
// of their own beside it.
struct PublishedGame {
    explicit PublishedGame(const std::string& projectJson, const std::string& scenario = "") {
        folder = root.Path() / "game";
        runtime = folder / std::filesystem::path(QUORVANE_EXE).filename();
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(QUORVANE_EXE, runtime);
        root.Write("game/project.json", projectJson);
        root.Write("game/ScriptHost/Quorvane.ScriptHost.dll", "");
        root.Write("elsewhere/.keep", "");
        state = root.Path() / "state";
        options.workingDirectory = root.Path() / "elsewhere";
        options.env["DOTNET_ROOT"] = FAKE_DOTNET_DIR;
        options.env["QUORVANE_FAKE_RECORD"] = (root.Path() / "record.txt").string();
        options.env["QUORVANE_FAKE_SCENARIO"] = scenario;
        options.env[kStateVariable] = state.string();
        options.env["DISPLAY"] = std::nullopt;
    }
    ProcessResult Run(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), runtime.string());
        return RunProcess(arguments, options);
    }
    std::filesystem::path LogFolder(const std::string& game) const {
#if defined(_WIN32)
        return state / game / "logs";
#else
        return state / game;
#endif
    }
    // The run logs in the game's log folder.
    std::vector<std::filesystem::path> Logs(const std::string& game) const {
        std::vector<std::filesystem::path> logs;
        std::error_code ignored;
        for (std::filesystem::directory_iterator it(LogFolder(game), ignored), end; !ignored && it != end; ++it) {
            logs.push_back(it->path());
        }
        std::sort(logs.begin(), logs.end());
        return logs;
    }
    std::string Record() const { return QuorvaneTest::ReadFile(root.Path() / "record.txt"); }

    TempDir root;
    std::filesystem::path folder;
    std::filesystem::path runtime;
    std::filesystem::path state;
    ProcessOptions options;
};

}  // namespace

TEST(Player, APublishedGameRunsFromAnywhereAndLogsToThePlayersFolder) {
    PublishedGame game(R"({"mainClass": "Game.Main", "name": "Star: Run"})", "pre_ready=LOG|Info|game loading~LOG|Warn|careful");
    const ProcessResult result = game.Run({"--headless", "--frames", "3"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(game.Record().find("CWD|" + game.folder.string() + "\n"), std::string::npos) << game.Record();

    const auto logs = game.Logs("Star_ Run");
    ASSERT_EQ(logs.size(), 1u) << result.out;
    const std::string log = QuorvaneTest::ReadFile(logs[0]);
    // Everything the console got, the game's own lines included.
    EXPECT_EQ(log, result.out) << "stderr: " << result.err;
    EXPECT_EQ(log.rfind("[Info] Log file: " + Quorvane::PathToString(logs[0]) + "\n", 0), 0u) << log;
    EXPECT_NE(log.find("[Info] game loading\n[Warn] careful\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[Info] Running project: Star: Run\n"), std::string::npos) << log;

    // Seven more runs leave the last five.
    for (int run = 0; run < 7; ++run) ASSERT_EQ(game.Run({"--headless", "--frames", "1"}).exitCode, 0);
    EXPECT_EQ(game.Logs("Star_ Run").size(), 5u);

    // --log-file none: the console only.
    std::filesystem::remove_all(game.state);
    EXPECT_EQ(game.Run({"--headless", "--frames", "1", "--log-file", "none"}).exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(game.state));
}

// A log folder that cannot be made costs one warning; the game still runs.
TEST(Player, ALogFolderThatCannotBeMadeIsOneWarning) {
    PublishedGame game(R"({"mainClass": "M", "name": "Game"})");
    game.root.Write("state", "a file, not a folder");
    const ProcessResult result = game.Run({"--headless", "--frames", "2"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out.rfind("[Warn] Could not keep a log file in " + Quorvane::PathToString(game.LogFolder("Game")) + " (", 0), 0u)
        << result.out;
    EXPECT_NE(result.out.find("); the log goes to the console only.\n"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("[Warn]", 1), std::string::npos) << "one warning only:\n" << result.out;
}

// A broken project.json: the start-up fails as ever (exit code 1), but the
// player's log has the reason, and the error screen says it and where the log is.
TEST(Player, ABrokenProjectStillWritesTheLogAndShowsTheErrorScreen) {
    PublishedGame game(R"({"name": "Broken", "mainClass": })");
    const auto shot = game.root.Path() / "shot.png";
    const ProcessResult result = game.Run({"--headless", "--screenshot", shot.string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("[Error] project.json must define mainClass.\n"), std::string::npos) << result.err;

    const auto logs = game.Logs("Broken");
    ASSERT_EQ(logs.size(), 1u) << result.out;
    const std::string log = QuorvaneTest::ReadFile(logs[0]);
    EXPECT_NE(log.find("[Error] project.json must define mainClass.\n"), std::string::npos) << log;
    EXPECT_NE(log.find("is not valid JSON"), std::string::npos) << log;

    // The screen, drawn here with the same words, is the screenshot pixel for pixel.
    auto window = Quorvane::CreateHeadlessWindow();
    ASSERT_TRUE(window->Create(1280, 720, "expected"));
    Quorvane::Renderer renderer;
    ASSERT_TRUE(renderer.Initialize(*window, Quorvane::CreateSoftwareCanvas()));
    Quorvane::DrawErrorScreen(renderer, Quorvane::ErrorScreen{"The game could not start", {"project.json must define mainClass."},
                                                              Quorvane::PathToString(logs[0]), 1});
    const auto expected = game.root.Path() / "expected.png";
    ASSERT_TRUE(Quorvane::WritePng(expected, renderer.Pixels()));
    int width = 0, height = 0, expectedWidth = 0, expectedHeight = 0;
    const auto pixels = QuorvaneTest::LoadRgb(shot, width, height);
    ASSERT_FALSE(pixels.empty()) << result.err;
    EXPECT_TRUE(pixels == QuorvaneTest::LoadRgb(expected, expectedWidth, expectedHeight)) << "the screenshot is not the error screen";
}

// Started the way a game's launcher without a console starts it: no standard
// streams. Logging neither fails nor blocks, and the log file has every line.
TEST(Player, WithoutAConsoleNothingIsLost) {
    PublishedGame game(R"({"mainClass": "M", "name": "Quiet"})", "pre_ready=LOG|Info|game loading~LOG|Error|a game error");
    game.options.noStandardStreams = true;
    const ProcessResult result = game.Run({"--headless", "--frames", "3"});
    EXPECT_EQ(result.exitCode, 0);
    const auto logs = game.Logs("Quiet");
    ASSERT_EQ(logs.size(), 1u);
    const std::string log = QuorvaneTest::ReadFile(logs[0]);
    for (const char* line : {"[Info] Log file: ", "[Info] game loading\n", "[Error] a game error\n", "[Info] C# script host started.\n",
                             "[Info] Running project: Quiet\n"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    EXPECT_NE(game.Record().find("IN|SHUTDOWN\nEXIT\n"), std::string::npos) << game.Record();
}

// --log-file FILE keeps a log for any run, replaced each time.
TEST(Player, AnyRunCanLogToAFileItNames) {
    QuorvaneTest::FakeHostProject project(R"({"mainClass": "M", "name": "Named"})", "pre_ready=LOG|Info|hello");
    const auto file = project.cwd.Path() / "my.log";
    project.cwd.Write("my.log", "an old run\n");
    const ProcessResult result = RunProcess({QUORVANE_EXE, "--headless", "--frames", "1", "--log-file", file.string(), "game"}, project.options);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(QuorvaneTest::ReadFile(file), result.out);
    EXPECT_NE(result.out.find("[Info] hello\n"), std::string::npos);
}

// A missing or broken "icon" is one warning that names the file; the game runs.
TEST(Player, AnIconThatCannotBeUsedIsOneWarning) {
    struct Case {
        const char* content;  // null: no file
        const char* why;
    };
    for (const Case& c : {Case{nullptr, "it does not exist"}, Case{"not a picture", "it is not an image the runtime can read"}}) {
        QuorvaneTest::FakeHostProject project(R"({"mainClass": "M", "icon": "art/icon.png"})", "");
        if (c.content != nullptr) project.cwd.Write("game/art/icon.png", c.content);
        const ProcessResult result = RunProcess({QUORVANE_EXE, "--headless", "--frames", "1", "game"}, project.options);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        const std::string expected = "[Warn] The window icon " + Quorvane::PathToString(project.cwd.Path() / "game" / "art" / "icon.png") +
                                     " is not used: " + c.why;
        EXPECT_EQ(result.out.rfind(expected, 0), 0u) << result.out;
        EXPECT_EQ(result.out.find("[Warn]", 1), std::string::npos) << "one warning only:\n" << result.out;
    }
}
