#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/ImageFile.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

using namespace QuorvaneTest;

// The engine's toolkit end to end: the real runtime and .NET host running
// tests/e2e/games/ToolkitGame headless, fed by replay files written here, so every
// frame's input and delta time is fixed and the pictures can be held to images.
namespace {

const std::filesystem::path kSource = QUORVANE_SOURCE_DIR;
const std::filesystem::path kToolkitGame = kSource / "tests/e2e/games/ToolkitGame/bin/Debug/net8.0/ToolkitGame.dll";
const std::string kFrame = "FRAME|0.0166667|";

struct Game {
    TempDir dir;
    std::filesystem::path folder;

    explicit Game(const std::string& scene) : folder(dir.Path() / "game") {
        dir.Write("game/project.json", R"({"name": "Toolkit", "mainClass": "ToolkitGame.MainGame", "startScene": ")" + scene +
                                           R"(", "mainAssembly": ")" + kToolkitGame.string() +
                                           R"(", "width": 640, "height": 360, "backgroundColor": "#101820"})");
        std::filesystem::copy_file(kSource / "samples/BunnyMark/assets/bunny_gold.png", folder / "spark.png");
    }

    // A replay of the given frames (each its extended lines, then its FRAME line) from a seed.
    std::filesystem::path Replay(const std::string& name, unsigned long long seed, const std::vector<std::string>& frames) {
        std::ostringstream text;
        text << "QUORVANE-REPLAY|1\nGAME|Toolkit|ToolkitGame.MainGame\nSEED|" << seed << "\n";
        for (const std::string& frame : frames) text << frame << "\n";
        text << "END|" << frames.size() << "\n";
        const auto path = dir.Path() / name;
        std::ofstream(path, std::ios::binary) << text.str();
        return path;
    }

    ProcessResult Run(std::vector<std::string> args) const {
        ProcessOptions options;
        options.workingDirectory = kSource;
        options.env["DOTNET_ROOT"] = std::nullopt;
        options.timeoutSeconds = 90;
        std::vector<std::string> argv{QUORVANE_EXE, "--headless"};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(folder.string());
        return RunProcess(argv, options);
    }
};

std::vector<std::string> QuietFrames(int count) { return std::vector<std::string>(count, kFrame + "|0,0|"); }

std::string MenuLines(const std::string& out) {
    std::string lines;
    std::istringstream stream(out);
    for (std::string line; std::getline(stream, line);) {
        if (line.rfind("[Info] Menu: ", 0) == 0) lines += line.substr(13) + "\n";
    }
    return lines;
}

}  // namespace

// Particles, a tween and a timer take their randomness from Game.Random and their time
// from the frame: one seed gives one picture, run after run; another seed another one.
TEST(Toolkit, ParticlesDrawTheSamePixelsForTheSameSeedUnderReplay) {
    Game game("Particles");
    const auto replay = game.Replay("seven.replay", 7, QuietFrames(90));
    const auto shot = game.dir.Path() / "particles.png";
    auto result = game.Run({"--replay", replay.string(), "--screenshot", shot.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ExpectMatchesGolden(shot, kSource / "tests/e2e/golden/toolkit_particles.png");

    result = game.Run({"--replay", replay.string(), "--compare", shot.string()});
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_NE(result.out.find(" 0 of 230400 pixels differ"), std::string::npos) << result.out;

    const auto other = game.Replay("eight.replay", 8, QuietFrames(90));
    result = game.Run({"--replay", other.string(), "--compare", shot.string()});
    EXPECT_EQ(result.exitCode, 3) << result.out;  // another seed, other particles
}

// A live run, with the clock's own frame times, recorded and replayed.
TEST(Toolkit, ARecordedParticleRunReplaysToTheSamePixels) {
    Game game("Particles");
    const auto replay = game.dir.Path() / "live.replay";
    const auto shot = game.dir.Path() / "live.png";
    auto result = game.Run({"--frames", "60", "--record", replay.string(), "--screenshot", shot.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    result = game.Run({"--replay", replay.string(), "--compare", shot.string()});
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_NE(result.out.find(" 0 of 230400 pixels differ"), std::string::npos) << result.out;
}

// The settings menu driven headless by keys, typed text and a virtual gamepad (XPAD
// lines in the replay): each widget reports its use, and the last frame shows the
// focus on the list, checked against an image.
TEST(Toolkit, TheMenuIsDrivenByKeysTextAndAGamepad) {
    Game game("Menu");
    const auto pad = [](int buttons) { return "XPAD|0|" + std::to_string(buttons) + "|0|0|0|0|0|0\n"; };
    const std::string none = "|0,0|";
    const int dpadDown = 1 << 12;
    std::vector<std::string> frames = QuietFrames(3);
    for (const std::string keys : {"40", "", "32", "", "40", "39", "", "39", "", "40"}) frames.push_back(kFrame + keys + none);
    frames.push_back("XINPUT|0|0|1|640|360|0|Ann\n" + kFrame + none);
    frames.push_back(kFrame + none);
    for (const int buttons : {dpadDown, 0, dpadDown, 0, dpadDown, 0, 0}) frames.push_back(pad(buttons) + kFrame + none);
    const auto replay = game.Replay("menu.replay", 1, frames);
    const auto shot = game.dir.Path() / "menu.png";
    const ProcessResult result = game.Run({"--replay", replay.string(), "--screenshot", shot.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(MenuLines(result.out),
              "Music off\nVolume 0.6\nVolume 0.7\nName Ann\nDifficulty Hard\nDifficulty Brutal\n");
    ExpectMatchesGolden(shot, kSource / "tests/e2e/golden/toolkit_menu.png");
}

// A click on Quit, in the logical pixels the game draws in, ends the run at once.
TEST(Toolkit, AClickOnQuitEndsTheGame) {
    Game game("Menu");
    std::vector<std::string> frames = QuietFrames(2);
    frames.push_back(kFrame + "|320,299|");
    frames.push_back(kFrame + "|320,299|0");
    frames.push_back(kFrame + "|320,299|");
    for (const std::string& frame : QuietFrames(20)) frames.push_back(frame);
    const auto replay = game.Replay("click.replay", 1, frames);
    const ProcessResult result = game.Run({"--replay", replay.string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(MenuLines(result.out), "Quit\n");
    EXPECT_EQ(result.out.find("The replay ended"), std::string::npos) << result.out;
}
