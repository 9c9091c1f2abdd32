/*
 * Checks the developer loop. Replay files are written with ReplayRecorder or by hand in a TempDir,
 * then read back through ReplayReader, with bytes and error messages compared exactly. Image
 * comparison is checked against small PNG files. The loop's command-line options are checked
 * against a table.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "render/software/SoftwareCanvas.h"

#include "app/CommandLine.h"
#include "core/Files.h"
#include "core/Log.h"
#include "app/ImageCompare.h"
#include "app/Replay.h"
#include "support/ImageFile.h"
#include "support/ProcessProbe.h"
#include "support/TempDir.h"

using namespace Quorvane;
using QuorvaneTest::ReadFile;
using QuorvaneTest::TempDir;

namespace {

// Records the frames under a fixed header whose game name holds a bar, so its escaping is
// exercised, and returns the file's text.
std::string RecordedFile(const TempDir& dir, const std::vector<std::string>& frames, std::uint64_t seed = 42) {
    const auto path = dir.Path() / "run.replay";
    ReplayRecorder recorder;
    std::string error;
    // The header is given as game name, main class and seed.
    EXPECT_TRUE(recorder.Open(path, {"My|Game", "My.MainGame", seed}, error)) << error;
    for (const std::string& frame : frames) recorder.AddFrame(frame);
    EXPECT_TRUE(recorder.Finish(error)) << error;
    return ReadFile(path);
}

struct LoadedReplay {
    ReplayHeader header;
    std::vector<std::string> frames;
};

// Opens a replay and reads all its frames; false with the error of either step.
bool LoadReplay(const std::filesystem::path& path, LoadedReplay& replay, std::string& error) {
    ReplayReader reader;
    if (!reader.Open(path, error)) return false;
    replay.header = reader.Header();
    std::string frame;
    while (reader.NextFrame(frame, error)) replay.frames.push_back(frame);
    return error.empty();
}

}  // namespace

TEST(Replay, RoundTripKeepsEveryFrameByteForByte) {
    TempDir dir;
    // A plain frame, one led by extended lines with an escaped bar in typed text, and one with an
    // exponent delta time and a negative mouse x.
    const std::vector<std::string> frames = {
        "FRAME|0.0166667||412,300|",
        "XINPUT|wheel|1\nXINPUT|text|a\\|b\nFRAME|0.0166667|37,39|0,0|0",  // extended lines lead their frame
        "FRAME|1e-05||-3,2|",
    };
    // The largest uint64 seed shows the seed is not narrowed on its way through the file.
    const std::string text = RecordedFile(dir, frames, 18446744073709551615ull);
    // rfind with position 0 tests for a prefix. The game name's bar is stored as "\p" in the GAME
    // line.
    EXPECT_EQ(text.rfind("QUORVANE-REPLAY|1\nGAME|My\\pGame|My.MainGame\nSEED|18446744073709551615\n", 0), 0u) << text;
    // The file ends with END and the count of frames recorded, 3.
    EXPECT_EQ(text.substr(text.size() - 6), "END|3\n");

    LoadedReplay replay;
    std::string error;
    ASSERT_TRUE(LoadReplay(dir.Path() / "run.replay", replay, error)) << error;
    EXPECT_EQ(replay.header.seed, 18446744073709551615ull);
    EXPECT_EQ(replay.frames, frames);
    EXPECT_TRUE(ReplayMatchesGame(replay.header, "run.replay", "My|Game", "My.MainGame", error)) << error;
    EXPECT_FALSE(ReplayMatchesGame(replay.header, "run.replay", "My|Game", "Other.MainGame", error));
    // The message quotes the recorded name in its stored, escaped form next to the running game's
    // plain name.
    EXPECT_EQ(error, "The replay file run.replay was recorded with another game (My\\pGame, My.MainGame), not with My|Game "
                     "(Other.MainGame).");
}

TEST(Replay, AFileThatDoesNotFitIsRefusedWithItsReason) {
    TempDir dir;
    // A clean two-frame recording that the cases below cut and alter.
    const std::string good = RecordedFile(dir, {"FRAME|0.1||0,0|", "FRAME|0.1||0,0|"});
    const std::string file = PathToString(dir.Path() / "bad.replay");
    struct Case {
        std::string name, text, message;
    };
    // Cutting at the END line and cutting four bytes earlier, inside the last FRAME line, must
    // give the same message. The cap case needs only one XINPUT line past kMaxFrameBytes. Line
    // numbers in messages count from the file's first line.
    const Case cases[] = {
        {"empty", "", file + " is not a Quorvane replay file (it must start with QUORVANE-REPLAY|1)."},
        {"another kind of file", "PNG...\n", file + " is not a Quorvane replay file (it must start with QUORVANE-REPLAY|1)."},
        {"newer version", "QUORVANE-REPLAY|2\n" + good.substr(good.find('\n') + 1),
         "The replay file " + file + " has format version 2; this runtime reads version 1."},
        {"no game line", "QUORVANE-REPLAY|1\nSEED|1\nEND|0\n",
         "The replay file " + file + " is malformed: its second line must be GAME|name|mainClass."},
        {"bad seed", "QUORVANE-REPLAY|1\nGAME|a|b\nSEED|-4\nEND|0\n",
         "The replay file " + file + " is malformed: its third line must be SEED|number."},
        {"cut after a frame", good.substr(0, good.rfind("END|")),
         "The replay file " + file + " is truncated: it ends after 2 frames without its END line (was the recording cut short?)."},
        {"cut inside a line", good.substr(0, good.rfind("END|") - 4),
         "The replay file " + file + " is truncated: it ends after 2 frames without its END line (was the recording cut short?)."},
        {"frame count off", good.substr(0, good.rfind("END|")) + "END|3\n",
         "The replay file " + file + " is damaged: its END line says 3 frames, but it holds 2."},
        // Frames carry what the runtime writes in a frame, nothing a host would obey otherwise.
        {"a line the runtime never records", "QUORVANE-REPLAY|1\nGAME|a|b\nSEED|1\nFRAME|0.1||0,0|\nSHUTDOWN\nFRAME|0.1||0,0|\nEND|2\n",
         "The replay file " + file + " is damaged: line 5 (SHUTDOWN) is not a line a replay holds."},
        {"a frame past the cap", "QUORVANE-REPLAY|1\nGAME|a|b\nSEED|1\nXINPUT|text|" + std::string(ReplayReader::kMaxFrameBytes, 'x') +
         "\nFRAME|0.1||0,0|\nEND|1\n", "The replay file " + file + " is damaged: line 4 takes its frame past 1024 KiB."},
    };
    for (const Case& c : cases) {
        // Every case rewrites the same file, so the expected messages can name one path.
        dir.Write("bad.replay", c.text);
        LoadedReplay replay;
        std::string error;
        EXPECT_FALSE(LoadReplay(dir.Path() / "bad.replay", replay, error)) << c.name;
        EXPECT_EQ(error, c.message) << c.name;
    }
    LoadedReplay replay;
    std::string error;
    EXPECT_FALSE(LoadReplay(dir.Path() / "missing.replay", replay, error));
    // A missing file gets the open error with no reason in parentheses, unlike the refusals in the
    // next test.
    EXPECT_EQ(error, "Could not open the replay file: " + PathToString(dir.Path() / "missing.replay"));
}

// Only a regular file of sane size is read, and opening one never waits: a FIFO
// no one writes to, an endless device and a file past the cap are refused at once.
TEST(Replay, OnlyARegularFileOfSaneSizeIsRead) {
    TempDir dir;
    const auto huge = dir.Path() / "huge.replay";
    { std::ofstream(huge) << "QUORVANE-REPLAY|1\n"; }
    // One byte past kMaxFileBytes, so the size check alone refuses it.
    std::filesystem::resize_file(huge, ReplayReader::kMaxFileBytes + 1);  // sparse: costs no disk
    struct Case {
        std::filesystem::path path;
        std::string reason;
    };
    std::vector<Case> cases = {
        {dir.Path(), "it is a folder"},
        {huge, "larger than " + std::to_string(ReplayReader::kMaxFileBytes) + " bytes"},
    };
#if !defined(_WIN32)
    const auto fifo = dir.Path() / "fifo.replay";
    // A plain open of a FIFO for reading waits for a writer, so this case fails by timing out if
    // the type check comes too late.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    cases.push_back({fifo, "it is not a regular file"});
    cases.push_back({"/dev/zero", "it is not a regular file"});
#endif
    for (const Case& c : cases) {
        ReplayReader reader;
        std::string error;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(reader.Open(c.path, error));
        // Each refusal must come within five seconds.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(error, "Could not open the replay file: " + PathToString(c.path) + " (" + c.reason + ")");
    }
}

// A long replay is checked and played as a stream: memory does not grow with its length.
TEST(Replay, ALongReplayIsReadAsAStream) {
    TempDir dir;
    const auto path = dir.Path() / "long.replay";
    {
        std::ofstream file(path, std::ios::binary);
        file << "QUORVANE-REPLAY|1\nGAME|a|b\nSEED|1\n";
        const std::string frame = "XINPUT|text|" + std::string(100, 'k') + "\nFRAME|0.0166667|37,39|412,300|0\n";
        constexpr int kFrames = 150000;  // 21 MB: 40 minutes at 60 fps, typing all along
        for (int i = 0; i < kFrames; ++i) file << frame;
        file << "END|" << kFrames << "\n";
    }
    // Resident memory is sampled before opening, so the reader's own buffers are what the bound
    // measures.
    const std::size_t before = QuorvaneTest::ResidentBytes();
    ReplayReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(path, error)) << error;
    // The frame count is known right after Open, before any frame is read.
    EXPECT_EQ(reader.FrameCount(), 150000);
    std::string frame;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(reader.NextFrame(frame, error)) << error;
    // A frame holds its XINPUT line too; the text after the first line feed is the FRAME line.
    EXPECT_EQ(frame.substr(frame.find('\n') + 1), "FRAME|0.0166667|37,39|412,300|0");
    const std::size_t after = QuorvaneTest::ResidentBytes();
    // Growth must stay under 16 MiB, well below the file's 21 MB. The conditional avoids an
    // unsigned wrap when memory shrinks.
    EXPECT_LT(after > before ? after - before : 0, 16u * 1024 * 1024);
}

TEST(Replay, WindowsLineEndsFromAnEditorStillRead) {
    TempDir dir;
    // Every line ends in CR LF, and the reader must strip the CR from each.
    dir.Write("crlf.replay", "QUORVANE-REPLAY|1\r\nGAME|a|b\r\nSEED|9\r\nFRAME|0.5||1,2|\r\nEND|1\r\n");
    LoadedReplay replay;
    std::string error;
    ASSERT_TRUE(LoadReplay(dir.Path() / "crlf.replay", replay, error)) << error;
    EXPECT_EQ(replay.frames, std::vector<std::string>{"FRAME|0.5||1,2|"});
}

TEST(ImageCompare, CountsDifferingPixelsAndWritesTheDiffBesideTheImage) {
    TempDir dir;
    // Expected 3x2: all grey (alpha in the file must not matter).
    std::vector<unsigned char> rgba;
    // Six RGBA pixels of grey 100 with full alpha.
    for (int i = 0; i < 6; ++i) rgba.insert(rgba.end(), {100, 100, 100, 255});
    const auto expected = dir.Path() / "shots" / "level.png";
    std::filesystem::create_directories(expected.parent_path());
    ASSERT_TRUE(QuorvaneTest::WriteRgbaPng(expected, 3, 2, rgba));

    // 0x64 is 100 in each channel, matching the file. With stride 4 and width 3, index 3 is
    // padding, so setting it to blue below must not count.
    std::vector<std::uint32_t> frame(8, 0xFF646464u);  // stride 4: the padding pixel is not compared
    frame[3] = 0xFF0000FFu;
    ImageComparison result;
    std::string error;
    ASSERT_TRUE(CompareWithImage({frame.data(), 3, 2, 4}, expected, result, error)) << error;
    EXPECT_EQ(result.differing, 0);
    EXPECT_EQ(result.total, 6);
    // Nothing differs, so no diff image is written.
    EXPECT_TRUE(result.diffImage.empty());

    // Index 5 is row 1, column 1 under stride 4; even a one-step difference counts.
    frame[5] = 0xFF646465u;  // one blue step off at (1, 1)
    ASSERT_TRUE(CompareWithImage({frame.data(), 3, 2, 4}, expected, result, error)) << error;
    EXPECT_EQ(result.differing, 1);
    // The diff image goes beside the expected one, with ".diff" before the extension.
    EXPECT_EQ(result.diffImage, dir.Path() / "shots" / "level.diff.png");
    const std::unique_ptr<SoftwareImage> diff = DecodeImageFile(result.diffImage);
    ASSERT_NE(diff, nullptr);
    ASSERT_EQ(diff->Width() * diff->Height(), 6);
    // The differing pixel is painted pure red.
    EXPECT_EQ(diff->Row(1)[1] & 0xFFFFFFu, 0xFF0000u);
    EXPECT_NE(diff->Row(0)[0] & 0x00FF00u, 0u);  // the others are a faded copy, not red

    // A frame of another size is refused before any pixel is compared.
    ASSERT_FALSE(CompareWithImage({frame.data(), 2, 2, 4}, expected, result, error));
    EXPECT_EQ(error, "The image " + PathToString(expected) + " is 3x2, the frame is 2x2.");
    ASSERT_FALSE(CompareWithImage({frame.data(), 3, 2, 4}, dir.Path() / "none.png", result, error));
    EXPECT_EQ(error, "The image to compare with was not found: " + PathToString(dir.Path() / "none.png") +
                         " (make one with --screenshot).");
    dir.Write("junk.png", "not an image");
    ASSERT_FALSE(CompareWithImage({frame.data(), 3, 2, 4}, dir.Path() / "junk.png", result, error));
    EXPECT_EQ(error, "The image to compare with could not be read: " + PathToString(dir.Path() / "junk.png"));
}

TEST(ImageCompare, ToleranceIsAShareOrAPercentage) {
    // A plain number is a share from 0 to 1; a trailing % divides by 100.
    const std::pair<const char*, double> good[] = {{"0", 0.0}, {"0.01", 0.01}, {"1", 1.0}, {"1%", 0.01}, {"100%", 1.0}, {"2.5%", 0.025}};
    for (const auto& [text, want] : good) {
        double tolerance = -1;
        EXPECT_TRUE(ParseTolerance(text, tolerance)) << text;
        EXPECT_DOUBLE_EQ(tolerance, want) << text;
    }
    // Refused: empty text, a bare %, a negative share, a share over 1, over 100%, nan and inf,
    // trailing junk, and a space before %.
    for (const char* text : {"", "%", "-0.1", "1.5", "101%", "nan", "inf", "0.1x", "5 %"}) {
        double tolerance = 0;
        EXPECT_FALSE(ParseTolerance(text, tolerance)) << text;
    }
}

TEST(CommandLine, DeveloperLoopOptions) {
    struct Case {
        std::vector<const char*> args;
        std::string error;  // empty: accepted
        std::string project = "samples/BasicGame";
        std::string watchFolder = "";
    };
    // The --watch cases show the folder rules: bare --watch leaves the folder empty, a lone folder
    // becomes both the game and the watched folder, and --watch=src makes src both. The largest
    // uint64 seed is accepted and one more is refused. The last screenshot case names the same
    // file through "..", and that is still caught.
    const Case cases[] = {
        {{"q", "--record", "a.replay", "G"}, "", "G"},
        {{"q", "--replay=a.replay", "--compare", "a.png", "--tolerance", "1%"}, ""},
        {{"q", "--watch"}, "", "samples/BasicGame", ""},
        {{"q", "--watch", "--headless", "G"}, "", "G", ""},
        {{"q", "--watch", "G"}, "", "G", "G"},            // the watched folder is also the game
        {{"q", "--watch", "src", "G"}, "", "G", "src"},   // unless a game is named
        {{"q", "G", "--watch", "src"}, "", "G", "src"},
        {{"q", "--watch=src"}, "", "src", "src"},
        {{"q", "--seed", "18446744073709551615"}, ""},
        {{"q", "--record"}, "--record needs the name of a file."},
        {{"q", "--compare="}, "--compare needs the name of a file."},
        {{"q", "--tolerance", "2"}, "--tolerance needs a share of pixels from 0 to 1 (0.01) or a percentage (1%)."},
        {{"q", "--seed", "-1"}, "--seed needs a whole number from 0 to 18446744073709551615."},
        {{"q", "--seed", "18446744073709551616"}, "--seed needs a whole number from 0 to 18446744073709551615."},
        {{"q", "--record", "a", "--replay", "b"}, "--record and --replay cannot be used together."},
        {{"q", "--replay", "b", "--seed", "3"}, "--seed cannot be used with --replay: the replay file holds its seed."},
        {{"q", "--screenshot", "shots/a.png", "--compare", "shots/../shots/a.png"},
         "--screenshot and --compare name the same file; the comparison would compare the frame with itself."},
        {{"q", "--screenshot", "shots/b.png", "--compare", "shots/a.png"}, ""},
    };
    for (const Case& c : cases) {
        CommandLine line;
        std::string error;
        const bool ok = ParseCommandLine(static_cast<int>(c.args.size()), c.args.data(), line, error);
        // args[1] labels a failure with the option under test.
        EXPECT_EQ(ok, c.error.empty()) << c.args[1] << " " << error;
        EXPECT_EQ(error, c.error) << c.args[1];
        if (!ok) continue;
        EXPECT_EQ(line.projectPath, c.project) << c.args[1];
        EXPECT_EQ(line.watchFolder, c.watchFolder) << c.args[1];
    }
    CommandLine line;
    std::string error;
    const char* args[] = {"q", "--replay", "r", "--compare", "c.png", "--tolerance", "0.5"};
    ASSERT_TRUE(ParseCommandLine(7, args, line, error));
    EXPECT_EQ(line.replay, "r");
    EXPECT_EQ(line.compare, "c.png");
    EXPECT_DOUBLE_EQ(line.tolerance, 0.5);
    // Watching stays off unless --watch is given.
    EXPECT_FALSE(line.watch);
}
