#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "audio/Mixer.h"
#include "audio/Sound.h"
#include "support/FakeHostProject.h"

using QuorvaneTest::FakeHostProject;
using QuorvaneTest::ProcessResult;
using QuorvaneTest::RunProcess;

// The runtime (on Windows: under Wine) with a scripted host that starts a sound in
// every frame; the capture shows the runtime's whole audio path, with no .NET.
namespace {

const char* const kRuntime = QUORVANE_EXE;

std::vector<float> ReadCapture(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    Quorvane::WavFormat format;
    std::string fault;
    const std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (!Quorvane::ParseWavHeader(view, bytes.size(), format, fault)) {
        ADD_FAILURE() << fault;
        return {};
    }
    std::vector<float> out(format.dataBytes / 4);
    std::memcpy(out.data(), view.data() + format.dataOffset, out.size() * 4);
    return out;
}

std::string ReadSource(const char* relative) {
    std::ifstream file(std::filesystem::path(QUORVANE_SOURCE_DIR) / relative, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), {});
}

// Runs a scripted host whose game folder holds click.wav, headless for frames
// frames, and returns the capture's samples (run gets the process's result).
std::vector<float> CaptureRun(const std::string& script, int frames, ProcessResult& run) {
    FakeHostProject project(R"({"mainClass": "M", "targetFps": 60})", script);
    project.cwd.Write("game/click.wav", ReadSource("tests/e2e/AudioGame/assets/click.wav"));
    const auto capture = project.cwd.Path() / "capture.wav";
    run = RunProcess({kRuntime, "--headless", "--frames", std::to_string(frames), "--audio-capture", capture.string(), "game"},
                     project.options);
    return run.exitCode == 0 ? ReadCapture(capture) : std::vector<float>{};
}

}  // namespace

TEST(AudioFakeHost, SoundsOfEveryFrameReachTheCaptureLimitedBelowFullScale) {
    ProcessResult result;
    const std::vector<float> s = CaptureRun("pre_ready=EXTENSIONS|audio;frame_reply=XAUDIO_PLAY|{n}|1|-1|1|0|click.wav", 10, result);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ASSERT_EQ(s.size(), 10u * 800 * 2);
    EXPECT_GT(s[0], 0.0f);  // frame 1's sound starts at the first sample
    float right = 0.0f;
    for (std::size_t i = 1; i < s.size(); i += 2) right = std::max(right, std::abs(s[i]));
    EXPECT_EQ(right, 0.0f);  // hard left
    // Six overlapping clicks at 0.49 each: the limiter holds the sum at its ceiling.
    EXPECT_NEAR(s[2 * 9 * 800 + 400], Quorvane::Mixer::kLimiterCeiling, 0.01f);
    for (const float sample : s) ASSERT_LT(std::abs(sample), 1.0f);
}

// 200 sounds started in one frame were hard-clipped (thousands of samples at
// full scale); through the limiter none reaches it.
TEST(AudioFakeHost, TwoHundredSoundsInOneFrameAreNotClipped) {
    std::string lines;
    for (int i = 0; i < 200; ++i) lines += (i ? "~" : "") + std::string("XAUDIO_PLAY|") + std::to_string(i) + "|1|0|1|0|click.wav";
    ProcessResult result;
    const std::vector<float> s = CaptureRun("pre_ready=EXTENSIONS|audio;reply_at_2=" + lines, 12, result);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ASSERT_EQ(s.size(), 12u * 800 * 2);
    float peak = 0.0f;
    std::size_t atFullScale = 0;
    for (const float sample : s) {
        peak = std::max(peak, std::abs(sample));
        if (std::abs(sample) >= 1.0f) ++atFullScale;
    }
    EXPECT_EQ(atFullScale, 0u);
    EXPECT_GT(peak, 0.8f);
}

#ifdef __linux__
// A full disk under --audio-capture once ended the run before the screenshot was
// written and the recording finished. Each output is finished or reported on its
// own, and a failed one leaves nothing under its name (nor a temporary file).
TEST(AudioFakeHost, AFullDiskForTheCaptureCostsNeitherTheScreenshotNorTheRecording) {
    // A 64 KiB file system of its own in a private mount namespace: the capture
    // (384 KB a second) fills it within the first frames.
    if (RunProcess({"unshare", "-rm", "true"}, {}).exitCode != 0) GTEST_SKIP() << "no user namespaces here";
    FakeHostProject project(R"({"mainClass": "M", "targetFps": 60})",
                            "pre_ready=EXTENSIONS|audio,replay;frame_reply=XAUDIO_PLAY|{n}|1|0|1|0|click.wav");
    project.cwd.Write("game/click.wav", ReadSource("tests/e2e/AudioGame/assets/click.wav"));
    const auto full = project.cwd.Path() / "full";
    std::filesystem::create_directory(full);
    const auto screenshot = project.cwd.Path() / "last.png";
    const auto replay = project.cwd.Path() / "run.replay";
    const char* script = R"sh(mount -t tmpfs -o size=64k tmpfs "$1" || exit 99; folder="$1"; shift
"$@"; code=$?; echo "LEFT:$(ls -A "$folder")"; exit $code)sh";
    const ProcessResult result = RunProcess({"unshare", "-rm", "sh", "-c", script, "sh", full.string(), kRuntime, "--headless",
                                             "--frames", "60", "--audio-capture", (full / "capture.wav").string(),
                                             "--screenshot", screenshot.string(), "--record", replay.string(), "game"},
                                            project.options);
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_EQ(result.err, "[Error] Could not write the audio capture: " + (full / "capture.wav").string() + "\n");
    EXPECT_NE(result.out.find("LEFT:\n"), std::string::npos) << result.out;  // neither the capture nor its temporary
    const std::string png = QuorvaneTest::ReadFile(screenshot);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    const std::string recording = QuorvaneTest::ReadFile(replay);
    EXPECT_NE(recording.find("\nEND|60\n"), std::string::npos) << recording;
    EXPECT_FALSE(std::filesystem::exists(project.cwd.Path() / "last.png.partial"));
    EXPECT_FALSE(std::filesystem::exists(project.cwd.Path() / "run.replay.partial"));
}
#endif

TEST(AudioFakeHost, AHostThatDidNotDeclareAudioIsNotHeardAndItsLinesAreUnknown) {
    ProcessResult result;
    const std::vector<float> s = CaptureRun("frame_reply=XAUDIO_PLAY|1|1|0|1|0|click.wav", 4, result);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("[Info] [ScriptHost] XAUDIO_PLAY|1|1|0|1|0|click.wav\n"), std::string::npos) << result.out;
    ASSERT_EQ(s.size(), 4u * 800 * 2);
    for (float sample : s) ASSERT_EQ(sample, 0.0f);
}
