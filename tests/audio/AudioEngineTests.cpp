/*
 * Exercises AudioEngine along the path a game uses: protocol lines go through HandleLine into a
 * ProtocolState snapshot, Frame hands that snapshot's commands and string pool to Submit, and each
 * AdvanceFrame mixes one frame's worth of samples. Headless engines write the mix to a float WAV
 * capture that ReadCapture reads back after Stop, so tests can compare runs sample for sample,
 * find onsets, and measure pitch and loudness. Other tests read the warnings captured from stdout
 * or stderr, and check the sound cache budget, streaming of long effects, per-frame flood limits
 * and the platform device paths. Every test calls Start before submitting or advancing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "core/Files.h"
#include "core/Log.h"
#include "audio/AudioEngine.h"
#include "audio/AudioTestData.h"
#include "scripting/WireProtocol.h"
#include "support/TempDir.h"

using namespace Quorvane;
using namespace QuorvaneTest;

namespace {

// The test beep used by most tests; the music test relies on it holding a whole number of 440 Hz
// periods, so looping it leaves no seam.
const std::string kBeep = std::string(QUORVANE_SOURCE_DIR) + "/tests/e2e/AudioGame/assets/beep.wav";

// Reads a capture written by the engine and returns its interleaved samples, filling rate and
// channels from the header. On a header that does not parse it returns an empty vector and leaves
// rate and channels as they were. The conversion treats the data as two-channel: dataBytes / 4
// floats, with out.size() / 2 passed as the count, so 30 frames of 800 stereo samples give 48,000
// floats and a count of 24,000.
std::vector<float> ReadCapture(const std::filesystem::path& path, int& rate, int& channels) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    WavFormat format;
    std::string fault;
    // A byte view over the string's buffer, so the parser reads the file contents without a second
    // copy.
    const std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (!ParseWavHeader(view, bytes.size(), format, fault)) return {};
    rate = format.sampleRate;
    channels = format.channels;
    // The reads below assume 4-byte float samples, so a capture in any other format fails here.
    EXPECT_TRUE(format.isFloat);
    std::vector<float> out(format.dataBytes / 4);
    ConvertWavSamples(format, view.data() + format.dataOffset, out.size() / 2, out.data());
    return out;
}

// The frame's lines as the protocol turns them into commands.
struct Frame {
    // Holds the parsed snapshot; lines accumulate in snapshot.audio and snapshot.strings until
    // SubmitTo.
    ProtocolState state;
    // Without the Audio extension HandleLine treats XAUDIO lines as unknown and queues no command,
    // as the AHostThatDidNotDeclareAudio test shows.
    Frame() { state.extensions.Add(Extension::Audio); }
    // Returns the Frame so that calls chain, as in Frame().Line(...).SubmitTo(engine).
    Frame& Line(std::string_view line) {
        HandleLine(state, line);
        return *this;
    }
    // Clears the command lists after submitting, so the same Frame cannot hand its commands to the
    // engine twice; the flood test calls Submit directly to resubmit on every frame.
    void SubmitTo(AudioEngine& engine) {
        engine.Submit(state.snapshot.audio, state.snapshot.strings);
        state.snapshot.ClearLists();
    }
};

// Returns the stereo frame index (sample index / 2) of the first non-zero sample in either
// channel, or samples.size() when every sample is zero; callers compare the result with
// samples.size() to assert silence.
std::size_t FirstNonZero(const std::vector<float>& samples) {
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (samples[i] != 0.0f) return i / 2;
    return samples.size();
}

}  // namespace

// Runs the same 30-frame script twice on fresh engines; the captures must match exactly, so the
// headless mix depends only on the frames advanced, not on wall time.
TEST(AudioEngine, HeadlessCaptureAdvancesByTheFrameClockAndStartsSoundsAtTheirFrame) {
    TempDir dir;
    std::vector<float> runs[2];
    for (auto& run : runs) {
        AudioEngine engine;
        AudioOptions options;
        options.headless = true;
        // At 48,000 Hz a 1/60 s frame is exactly 800 stereo frames.
        options.frameSeconds = 1.0 / 60.0;
        options.capturePath = dir.Path() / "capture.wav";
        ASSERT_TRUE(engine.Start(options, nullptr));
        for (int frame = 1; frame <= 30; ++frame) {
            Frame lines;
            // Play fields are handle|volume|pan|pitch|loop|path, so this starts handle 1 at full
            // volume, hard left, normal pitch, not looping.
            if (frame == 10) lines.Line("XAUDIO_PLAY|1|1|-1|1|0|" + kBeep);
            // Submitting before AdvanceFrame starts the sound at the beginning of this frame's
            // share of the mix.
            lines.SubmitTo(engine);
            engine.AdvanceFrame();
        }
        ASSERT_TRUE(engine.Stop());
        int rate = 0, channels = 0;
        // Read here, before the next iteration reuses the same capture path.
        run = ReadCapture(options.capturePath, rate, channels);
        EXPECT_EQ(rate, 48000);
        EXPECT_EQ(channels, 2);
    }
    // 30 frames × 800 frames × 2 channels = 48,000 floats.
    ASSERT_EQ(runs[0].size(), 30u * 800 * 2);  // 30 frames of 1/60 s
    EXPECT_EQ(runs[0], runs[1]);               // sample for sample, run after run
    // Frame 10's share starts at 9 x 800; the beep's first sample is sin(0) = 0.
    EXPECT_EQ(FirstNonZero(runs[0]), 9u * 800 + 1);
}

// Starts looping music on frame 1, then on frame 90 replaces it with the Ogg version at half
// volume, crossfading over 0.25 s.
TEST(AudioEngine, StreamedMusicLoopsWithoutASeamAndCrossfadesToTheNextTrack) {
    // The beep is exactly 44 periods of 440 Hz, so looped it is one unbroken sine.
    TempDir dir;
    AudioEngine engine;
    AudioOptions options;
    options.headless = true;
    options.capturePath = dir.Path() / "capture.wav";
    ASSERT_TRUE(engine.Start(options, nullptr));
    const std::string ogg = std::string(QUORVANE_SOURCE_DIR) + "/tests/e2e/AudioGame/assets/beep.ogg";
    // With frameSeconds left at its default, the size assertion below expects 800 samples a frame,
    // the same as 1/60 s at 48 kHz.
    for (int frame = 1; frame <= 120; ++frame) {
        Frame lines;
        // Music fields are loop|volume|seconds|path, as the AudioLines test decodes them: looping,
        // full volume, no fade.
        if (frame == 1) lines.Line("XAUDIO_MUSIC|1|1|0|" + kBeep);
        if (frame == 90) lines.Line("XAUDIO_MUSIC|1|0.5|0.25|" + ogg);  // 0.25 s crossfade
        lines.SubmitTo(engine);
        engine.AdvanceFrame();
    }
    ASSERT_TRUE(engine.Stop());
    int rate, channels;
    const std::vector<float> s = ReadCapture(options.capturePath, rate, channels);
    ASSERT_EQ(s.size(), 120u * 800 * 2);
    // Frames 2 to 89: 1.45 s of the WAV looped 14 times; no step larger than the sine's own.
    const float sineStep = 2.0f * 3.14159265f * 440.0f / 48000.0f * 0.5f;
    float worst = 0.0f;
    // Left channel only (even indices), from the first sample of frame 2 (800) up to the start of
    // frame 90 (89 × 800 = 71,200), before the crossfade begins.
    for (int i = 800; i < 89 * 800; ++i) worst = std::max(worst, std::abs(s[2 * i] - s[2 * (i - 1)]));
    EXPECT_LE(worst, sineStep * 1.05f);
    EXPECT_NEAR(MeasureFrequency(s, 0, 800, 88 * 800, 48000), 440.0, 0.5);
    // After the crossfade only the Ogg track plays, at half volume.
    float peak = 0.0f;
    // The crossfade begins with frame 90 and lasts 0.25 s, which is 15 frames, so samples 88,000
    // to 95,999 (frames 111 to 120) hold only the new track; 0.25 is half of the 0.5 peak assumed
    // above.
    for (int i = 110 * 800; i < 120 * 800; ++i) peak = std::max(peak, std::abs(s[2 * i]));
    EXPECT_NEAR(peak, 0.25f, 0.02f);
}

// 1/144 s is 333.33 samples, so the engine must carry the fraction from frame to frame: 432 frames
// are exactly 3 s, 144,000 samples, while rounding each frame down gives 333 × 432 = 143,856 and
// rounding up gives 334 × 432 = 144,288.
TEST(AudioEngine, FrameTimesThatAreNotWholeSamplesDoNotDrift) {
    AudioEngine engine;
    AudioOptions options;
    options.headless = true;
    options.frameSeconds = 1.0 / 144.0;  // 333.33 samples a frame
    ASSERT_TRUE(engine.Start(options, nullptr));
    // No Submit calls: only the frame clock is under test, and with no capture path nothing is
    // written.
    for (int frame = 0; frame < 144 * 3; ++frame) engine.AdvanceFrame();
    EXPECT_EQ(engine.MixedFrames(), 3u * 48000);
    engine.Stop();
}

// A host that invents sound names: one warning per name up to a cap, then one line.
TEST(AudioEngine, InventedSoundNamesWarnUpToACap) {
    TempDir dir;
    AudioEngine engine;
    AudioOptions options;
    options.headless = true;
    ASSERT_TRUE(engine.Start(options, nullptr));
    // Capturing begins after Start, so only warnings caused by the submitted lines are counted.
    testing::internal::CaptureStdout();
    for (int frame = 0; frame < 10; ++frame) {
        Frame lines;
        // 10 frames × 50 distinct names in the empty temp folder give 500 missing sounds, far more
        // than the warning cap.
        for (int i = 0; i < 50; ++i) {
            lines.Line("XAUDIO_PLAY|1|1|0|1|0|" + (dir.Path() / (std::to_string(frame) + "-" + std::to_string(i) + ".wav")).string());
        }
        lines.SubmitTo(engine);
        engine.AdvanceFrame();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(engine.Stop());
    std::size_t warnings = 0;
    // Counts each "Sound not found" line; distinct names warn up to kDefaultCap, and the rest
    // produce only the summary line checked next.
    for (std::size_t at = out.find("[Warn] Sound not found: "); at != std::string::npos; at = out.find("[Warn] Sound not found: ", at + 1)) ++warnings;
    EXPECT_EQ(warnings, NameWarnings::kDefaultCap);
    EXPECT_NE(out.find("[Warn] More than 100 sounds could not be played; further ones are not reported.\n"), std::string::npos);
    // Keeps the whole output under 20,000 characters, so the warnings cannot grow with the number
    // of invented names.
    EXPECT_LT(out.size(), 200u * 100u);
}

TEST(AudioEngine, AMissingOrBrokenSoundWarnsOnceAndPlaysSilence) {
    TempDir dir;
    // A RIFF/WAVE prefix whose fmt chunk the decoder rejects as truncated, going by the expected
    // warning; sizeof header - 1 leaves out the literal's terminating NUL, and the embedded NULs
    // survive because the string is built with an explicit length.
    const char header[] = "RIFF\x10\0\0\0WAVEfmt \xff\xff\xff\xff";
    const auto broken = dir.Write("broken.wav", std::string(header, sizeof header - 1));
    AudioEngine engine;
    AudioOptions options;
    options.headless = true;
    options.capturePath = dir.Path() / "capture.wav";
    ASSERT_TRUE(engine.Start(options, nullptr));
    testing::internal::CaptureStdout();
    for (int frame = 0; frame < 5; ++frame) {
        Frame lines;
        lines.Line("XAUDIO_PRELOAD|" + (dir.Path() / "missing.wav").string());
        lines.Line("XAUDIO_PLAY|1|1|0|1|0|" + (dir.Path() / "missing.wav").string());
        lines.Line("XAUDIO_PLAY|2|1|0|1|0|" + broken.string());
        lines.Line("XAUDIO_MUSIC|1|1|0|" + (dir.Path() / "missing.ogg").string());
        lines.SubmitTo(engine);
        engine.AdvanceFrame();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(engine.Stop());
    EXPECT_EQ(out, "[Warn] Sound not found: " + (dir.Path() / "missing.wav").string() + "; it plays as silence.\n" +
                       "[Warn] Sound could not be loaded: " + broken.string() +
                       " (the fmt chunk is truncated); it plays as silence.\n" + "[Warn] Music could not be played: " +
                       (dir.Path() / "missing.ogg").string() + " (it does not exist).\n");
    int rate, channels;
    const std::vector<float> samples = ReadCapture(options.capturePath, rate, channels);
    // The capture must be zero throughout: missing, broken and unplayable sounds all mix as
    // silence.
    EXPECT_EQ(FirstNonZero(samples), samples.size());
}

// An unwritable capture path makes Start itself fail, and the failure is reported as an Error on
// stderr, not on stdout.
TEST(AudioEngine, ACaptureThatCannotBeWrittenFailsAtStart) {
    AudioEngine engine;
    AudioOptions options;
    options.headless = true;
    options.capturePath = "/nonexistent/folder/capture.wav";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(engine.Start(options, nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Error] Could not write the audio capture: /nonexistent/folder/capture.wav\n");
}

#ifndef _WIN32
// The real device path through SDL's disk driver, which writes what the device
// pulls to a file instead of a sound card.
TEST(AudioEngine, SdlDeviceThroughTheDiskDriverPlaysTheMix) {
    TempDir dir;
    const auto diskFile = dir.Path() / "device.raw";
    // These variables select SDL's disk driver, its output file and its write delay, so the device
    // pulls from the engine in real time and writes raw samples to device.raw; they must be set
    // before CreatePlatformAudioDevice opens it.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", diskFile.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "10", 1);
    {
        AudioEngine engine;
        AudioOptions options;
        options.capturePath = dir.Path() / "capture.wav";
        testing::internal::CaptureStdout();
        ASSERT_TRUE(engine.Start(options, CreatePlatformAudioDevice()));
        EXPECT_STREQ(engine.DeviceName(), "sdl");
        // Handle 1, full volume, hard left, normal pitch, looping, so the device keeps receiving
        // the beep through the whole 400 ms sleep.
        Frame().Line("XAUDIO_PLAY|1|1|-1|1|1|" + kBeep).SubmitTo(engine);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        engine.Stop();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // no "no device" line
    }
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    std::ifstream file(diskFile, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    // The raw data is interleaved float stereo, 8 bytes a frame, so 48000 × 8 / 10 = 38,400 bytes
    // is 0.1 s.
    ASSERT_GT(bytes.size(), 48000u * 8 / 10);  // at least 0.1 s went through the device
    std::vector<float> samples(bytes.size() / 4);
    // Copies the bytes into a float vector instead of casting the string's buffer, so every float
    // read is properly aligned.
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    float peak = 0.0f, right = 0.0f;
    // Even indices are the left channel and odd ones the right; a pan of -1 must leave the right
    // channel exactly silent.
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
        peak = std::max(peak, std::abs(samples[i]));
        right = std::max(right, std::abs(samples[i + 1]));
    }
    EXPECT_NEAR(peak, 0.5f, 0.01f);  // the looping beep, hard left
    EXPECT_EQ(right, 0.0f);
}

// An unknown driver name makes SDL fail to open, so the engine falls back to a device named "null"
// that still consumes the mix; its Info message must be the only line printed.
TEST(AudioEngine, WithoutADeviceItSaysSoOnceAndRunsOn) {
    setenv("SDL_AUDIODRIVER", "nosuchdriver", 1);
    AudioEngine engine;
    AudioOptions options;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(engine.Start(options, CreatePlatformAudioDevice()));
    Frame().Line("XAUDIO_PLAY|1|1|0|1|0|" + kBeep).SubmitTo(engine);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_STREQ(engine.DeviceName(), "null");
    // Read before Stop, so the count reflects mixing during the 100 ms sleep.
    const auto mixed = engine.MixedFrames();
    engine.Stop();
    unsetenv("SDL_AUDIODRIVER");
    const std::string out = testing::internal::GetCapturedStdout();
    // rfind(..., 0) is a starts-with check: the Info line must begin the output.
    EXPECT_EQ(out.rfind("[Info] No audio device could be opened (", 0), 0u) << out;
    EXPECT_NE(out.find("; the game runs without sound.\n"), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    EXPECT_GT(mixed, 0u);  // the null device drains the mix at the wall clock's pace
}
#endif

#ifdef _WIN32
// waveOut as Wine provides it: with a sound driver the device drains the ring; without
// one the engine falls back to the null device with its one Info line.
TEST(AudioEngine, WaveOutDrainsTheMixOrTheEngineFallsBack) {
    // A ring of 48,000 two-channel frames, filled with 24,000 silent frames, i.e. 0.5 s at 48 kHz.
    AudioRing ring(48000, 2);
    std::vector<float> second(48000 * 2, 0.0f);
    ring.Write(second.data(), 24000);
    std::unique_ptr<AudioDevice> device = CreatePlatformAudioDevice();
    EXPECT_STREQ(device->Name(), "waveOut");
    std::string error;
    if (device->Open(ring, error)) {
        const auto start = std::chrono::steady_clock::now();
        // Waits until the device has taken every frame, giving up after 5 s so that a stuck device
        // fails the test instead of hanging it.
        while (ring.Available() > 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        device->Close();
        EXPECT_EQ(ring.Available(), 0u) << "waveOut did not take the frames";
        std::printf("waveOut opened and drained 0.5 s of audio\n");
    } else {
        std::printf("waveOut could not be opened here (%s); checking the fallback\n", error.c_str());
        AudioEngine engine;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(engine.Start(AudioOptions{}, CreatePlatformAudioDevice()));
        EXPECT_STREQ(engine.DeviceName(), "null");
        engine.Stop();
        EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("[Info] No audio device could be opened (waveOutOpen: ", 0), 0u);
    }
}
#endif

// Eleven valid lines must become eleven commands in the same order, and eleven bad lines only ten
// warnings: "nan" and "x" fail the same master volume range check, which is reported once.
TEST(AudioLines, EachLineBecomesACommandAndBadOnesWarnOncePerFault) {
    ProtocolState state;
    state.projectRoot = "/game";
    state.extensions.Add(Extension::Audio);
    testing::internal::CaptureStdout();
    // The expected warnings give each field's range: volume 0 to 16, pan -1 to 1, pitch 0.0625 to
    // 16, loop 0 or 1, handle 0 to 2147483647, fade seconds 0 to 3600.
    for (const char* line : {
             "XAUDIO_PLAY|3|0.5|-0.25|1.5|1|sounds/a.wav",
             "XAUDIO_STOP|3",
             "XAUDIO_STOP_ALL",
             "XAUDIO_SET|3|0.1|1|2",
             "XAUDIO_MUSIC|0|0.8|2|music.ogg",
             "XAUDIO_MUSIC_STOP|1",
             "XAUDIO_MUSIC_PAUSE|0",
             "XAUDIO_MUSIC_RESUME|0.5",
             "XAUDIO_MUSIC_FADE|0.2|3",
             "XAUDIO_MASTER|0.7",
             "XAUDIO_PRELOAD|sounds/b.wav",
             // faults
             "XAUDIO_PLAY|1|1|0|1|0",
             "XAUDIO_PLAY|1|17|0|1|0|a.wav",
             "XAUDIO_PLAY|1|1|2|1|0|a.wav",
             "XAUDIO_PLAY|1|1|0|0|0|a.wav",
             "XAUDIO_PLAY|1|1|0|1|2|a.wav",
             "XAUDIO_PLAY|-1|1|0|1|0|a.wav",
             "XAUDIO_MASTER|nan",
             "XAUDIO_MASTER|x",
             "XAUDIO_BOGUS|1",
             "XAUDIO_MUSIC_FADE|1|-1",
             "XAUDIO_STOP|1|2",
         })
        HandleLine(state, line);
    const std::string out = testing::internal::GetCapturedStdout();
    const auto& audio = state.snapshot.audio;
    ASSERT_EQ(audio.size(), 11u);
    EXPECT_EQ(audio[10].op, AudioOp::Preload);
    // Paths are resolved against projectRoot and stored in the snapshot's shared string pool; a
    // command keeps only an offset and a length into it.
    EXPECT_EQ(state.snapshot.strings.substr(audio[10].path.offset, audio[10].path.length), PathToString(ResolvePath("/game", "sounds/b.wav")));
    EXPECT_EQ(audio[0].op, AudioOp::Play);
    EXPECT_EQ(audio[0].handle, 3);
    EXPECT_FLOAT_EQ(audio[0].volume, 0.5f);
    EXPECT_FLOAT_EQ(audio[0].pan, -0.25f);
    EXPECT_FLOAT_EQ(audio[0].pitch, 1.5f);
    EXPECT_TRUE(audio[0].loop);
    EXPECT_EQ(state.snapshot.strings.substr(audio[0].path.offset, audio[0].path.length), PathToString(ResolvePath("/game", "sounds/a.wav")));
    EXPECT_EQ(audio[4].op, AudioOp::PlayMusic);
    EXPECT_FALSE(audio[4].loop);
    EXPECT_FLOAT_EQ(audio[4].seconds, 2.0f);
    EXPECT_EQ(state.snapshot.strings.substr(audio[4].path.offset, audio[4].path.length), PathToString(ResolvePath("/game", "music.ogg")));
    EXPECT_EQ(audio[9].op, AudioOp::MasterVolume);
    EXPECT_EQ(out,
              "[Warn] Dropped a malformed XAUDIO_PLAY line: expected 7 fields, got 6\n"
              "[Warn] Dropped a malformed XAUDIO_PLAY line: volume must be a number from 0 to 16\n"
              "[Warn] Dropped a malformed XAUDIO_PLAY line: pan must be a number from -1 to 1\n"
              "[Warn] Dropped a malformed XAUDIO_PLAY line: pitch must be a number from 0.0625 to 16\n"
              "[Warn] Dropped a malformed XAUDIO_PLAY line: loop must be a whole number from 0 to 1\n"
              "[Warn] Dropped a malformed XAUDIO_PLAY line: handle must be a whole number from 0 to 2147483647\n"
              "[Warn] Dropped a malformed XAUDIO_MASTER line: volume must be a number from 0 to 16\n"
              "[Warn] Dropped a malformed XAUDIO_BOGUS line: unknown audio line\n"
              "[Warn] Dropped a malformed XAUDIO_MUSIC_FADE line: seconds must be a number from 0 to 3600\n"
              "[Warn] Dropped a malformed XAUDIO_STOP line: expected 2 fields, got 3\n");
}

// With the paths extension a sound may be named by its declared id; an id never
// declared names no file and the line is dropped (once played as a file named "#5").
TEST(AudioLines, AnUndeclaredPathIdDropsTheLineWithOneWarning) {
    ProtocolState state;
    state.projectRoot = "/game";
    state.extensions.Add(Extension::Audio);
    state.extensions.Add(Extension::Paths);
    testing::internal::CaptureStdout();
    // XPATH declares id 2; each line naming the undeclared #5 is dropped, and because the warning
    // is given once per fault, the three such lines produce one warning between them.
    for (const char* line : {"XPATH|2|sounds/a.wav", "XAUDIO_PLAY|1|1|0|1|0|#2", "XAUDIO_PLAY|1|1|0|1|0|#5",
                             "XAUDIO_MUSIC|0|1|0|#5", "XAUDIO_PRELOAD|#5", "XAUDIO_PRELOAD|#2"})
        HandleLine(state, line);
    const std::string out = testing::internal::GetCapturedStdout();
    const auto& audio = state.snapshot.audio;
    // What remains is the play and the preload of #2, both resolved to the declared path.
    ASSERT_EQ(audio.size(), 2u);
    for (const AudioCommand& command : audio)
        EXPECT_EQ(state.snapshot.strings.substr(command.path.offset, command.path.length),
                  PathToString(ResolvePath("/game", "sounds/a.wav")));
    EXPECT_EQ(audio[1].op, AudioOp::Preload);
    EXPECT_EQ(out, "[Warn] Dropped a malformed XPATH line: a line named an id that was not declared\n");
}

TEST(AudioLines, AHostThatDidNotDeclareAudioGetsThemAsUnknownLines) {
    ProtocolState state;
    testing::internal::CaptureStdout();
    // Without the Audio extension the line is not parsed as audio: it is logged as Info with a
    // [ScriptHost] prefix and queues no command.
    HandleLine(state, "XAUDIO_STOP_ALL");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Info] [ScriptHost] XAUDIO_STOP_ALL\n");
    EXPECT_TRUE(state.snapshot.audio.empty());
}

namespace {

// Counts occurrences of part in text, searching again one character past each match, so
// overlapping matches count too.
std::size_t CountOccurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

}  // namespace

#ifndef _WIN32
#include <sys/stat.h>

// /dev/zero as a sound once ended the run with bad_alloc, and a FIFO blocked the
// runtime in open() for ever: each is one clear warning now, as effect and as music.
TEST(AudioEngine, ADeviceOrAFifoAsASoundGivesOneWarningAndNeverWaits) {
    TempDir dir;
    const std::string fifo = (dir.Path() / "pipe.ogg").string();
    // A named pipe with no writer; if the engine opened it in a blocking way, the test would hang
    // here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    AudioEngine engine;
    AudioOptions options;
    options.headless = true;
    ASSERT_TRUE(engine.Start(options, nullptr));
    testing::internal::CaptureStdout();
    for (int frame = 0; frame < 3; ++frame) {
        Frame lines;
        // Each path is played as an effect and as music on each of 3 frames; the expected output
        // is one warning per path and kind, four lines in all.
        for (const std::string& path : {std::string("/dev/zero"), fifo}) {
            lines.Line("XAUDIO_PLAY|1|1|0|1|0|" + path);
            lines.Line("XAUDIO_MUSIC|1|1|0|" + path);
        }
        lines.SubmitTo(engine);
        engine.AdvanceFrame();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(engine.Stop());
    for (const std::string& path : {std::string("/dev/zero"), fifo}) {
        EXPECT_EQ(CountOccurrences(out, "[Warn] Sound could not be loaded: " + path + " (it is not a regular file); it plays as silence.\n"), 1u) << out;
        EXPECT_EQ(CountOccurrences(out, "[Warn] Music could not be played: " + path + " (it is not a regular file).\n"), 1u) << out;
    }
    EXPECT_EQ(CountOccurrences(out, "\n"), 4u) << out;
}
#endif

// Decoded effects have a budget: past it the least recently played are released
// (and read again when next played), as the texture cache does.
TEST(AudioEngine, TheSoundCacheReleasesTheLeastRecentlyPlayedBeyondItsBudget) {
    TempDir dir;
    // Each decoded tone is 4800 mono frames of 4-byte floats, 19,200 bytes, and the budget set
    // below holds exactly two.
    const std::vector<double> tone = Sine(440, 48000, 4800);  // 19,200 bytes decoded each
    std::string paths[3];
    for (int i = 0; i < 3; ++i) {
        const std::vector<std::uint8_t> wav = MakeWav({}, tone);
        paths[i] = dir.Write("sound" + std::to_string(i) + ".wav", std::string(wav.begin(), wav.end())).string();
    }
    AudioEngine engine;
    AudioOptions options;
    options.headless = true;
    options.soundBudgetBytes = 2 * 19200;
    ASSERT_TRUE(engine.Start(options, nullptr));
    const auto play = [&](const std::string& path) {
        Frame lines;
        lines.Line("XAUDIO_PLAY|1|1|0|1|0|" + path);
        lines.SubmitTo(engine);
        engine.AdvanceFrame();
    };
    play(paths[0]);
    play(paths[1]);
    play(paths[0]);  // 0 is now more recent than 1
    // After the last three plays the order of use is 1, 0; playing 2 needs room, so 1, the least
    // recently played, is released.
    play(paths[2]);  // over budget: 1 goes
    EXPECT_EQ(engine.CachedSoundBytes(), 2u * 19200);
    // What was released is read again from disk; what was kept is not.
    for (const std::string& path : paths) std::filesystem::remove(path);
    testing::internal::CaptureStdout();
    play(paths[0]);
    play(paths[2]);
    play(paths[1]);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[Warn] Sound not found: " + paths[1] + "; it plays as silence.\n");
    EXPECT_LE(engine.CachedSoundBytes(), 2u * 19200);
    ASSERT_TRUE(engine.Stop());
}

// An effect too long to keep decoded plays from disk, a reader per voice, and
// sounds the same as when decoded whole.
TEST(AudioEngine, AnEffectTooLongToDecodeIsStreamedAndSoundsTheSame) {
    TempDir dir;
    std::vector<float> runs[2];
    // Run 0 decodes the beep whole; run 1 sets maxDecodedSoundBytes to 1000, below the beep's
    // 17,640 bytes (4410 mono frames × 4), so the beep must be streamed. The two captures must
    // agree within 1e-4.
    for (int run = 0; run < 2; ++run) {
        AudioEngine engine;
        AudioOptions options;
        options.headless = true;
        options.capturePath = dir.Path() / "capture.wav";
        if (run == 1) options.maxDecodedSoundBytes = 1000;  // the beep takes 17,640
        ASSERT_TRUE(engine.Start(options, nullptr));
        for (int frame = 1; frame <= 20; ++frame) {
            Frame lines;
            // Handle 1 plays at half volume, pan 0.5, pitch 1.5, once; handle 2 starts on frame 3
            // at full volume, hard left, looping, and is stopped on frame 12, so resampling,
            // looping and stopping all pass through the streamed reader.
            if (frame == 2) lines.Line("XAUDIO_PLAY|1|0.5|0.5|1.5|0|" + kBeep);
            if (frame == 3) lines.Line("XAUDIO_PLAY|2|1|-1|1|1|" + kBeep);
            if (frame == 12) lines.Line("XAUDIO_STOP|2");
            lines.SubmitTo(engine);
            engine.AdvanceFrame();
        }
        // A streamed effect is not put into the cache, so the cache stays at zero in the second
        // run.
        EXPECT_EQ(engine.CachedSoundBytes(), run == 0 ? 17640u : 0u);
        ASSERT_TRUE(engine.Stop());
        int rate, channels;
        runs[run] = ReadCapture(options.capturePath, rate, channels);
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    float worst = 0.0f, peak = 0.0f;
    for (std::size_t i = 0; i < runs[0].size(); ++i) {
        worst = std::max(worst, std::abs(runs[0][i] - runs[1][i]));
        peak = std::max(peak, std::abs(runs[1][i]));
    }
    // Rules out both runs matching only because both are silent.
    EXPECT_GT(peak, 0.4f);
    EXPECT_LT(worst, 1e-4f);
}

// A host that floods the audio lines: one frame may start 256 sounds and 4 tracks;
// the rest is dropped with one warning per kind and a total at the end, the queue
// and the open files stay bounded, and a frame takes no time to speak of.
TEST(AudioEngine, OneFrameCannotQueueOrOpenWithoutBound) {
    const std::string ogg = std::string(QUORVANE_SOURCE_DIR) + "/tests/e2e/AudioGame/assets/beep.ogg";
    // Runs once headless and once with the mixer thread. Each of the 20 frames resubmits the same
    // 100,000 plays and 2,000 music lines without clearing them, so the limits apply frame by
    // frame.
    for (const bool headless : {true, false}) {
        SCOPED_TRACE(headless ? "headless" : "with the mixer thread");
        AudioEngine engine;
        AudioOptions options;
        options.headless = headless;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(engine.Start(options, nullptr));
        Frame plays, musics;
        // Distinct handles, so each play counts separately toward the 256 sounds a frame may
        // start.
        for (int i = 0; i < 100000; ++i) plays.Line("XAUDIO_PLAY|" + std::to_string(i) + "|1|0|1|0|" + kBeep);
        for (int i = 0; i < 2000; ++i) musics.Line("XAUDIO_MUSIC|1|1|0|" + ogg);
        const auto start = std::chrono::steady_clock::now();
        for (int frame = 0; frame < 20; ++frame) {
            engine.Submit(plays.state.snapshot.audio, plays.state.snapshot.strings);
            engine.Submit(musics.state.snapshot.audio, musics.state.snapshot.strings);
            engine.AdvanceFrame();
#ifdef __linux__
            std::size_t descriptors = 0;
            // Counts the process's open file descriptors; staying under 64 shows that the dropped
            // lines leave no files open.
            for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++descriptors;
            EXPECT_LT(descriptors, 64u);
#endif
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 20.0);  // once 11 s a frame for the music lines alone
        ASSERT_TRUE(engine.Stop());
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(CountOccurrences(out, "[Warn] Dropped audio lines: more than 256 sounds started in one frame"), 1u) << out;
        EXPECT_EQ(CountOccurrences(out, "[Warn] Dropped audio lines: more than 4 music tracks started in one frame"), 1u) << out;
        // Each frame drops 100,000 - 256 plays and 2,000 - 4 tracks, 101,740 lines; over 20 frames
        // the total reported in the output is 2,034,800.
        EXPECT_NE(out.find("[Warn] Dropped " + std::to_string(20 * (100000 - 256 + 2000 - 4)) +
                           " audio lines in all over the limits of what one frame may play.\n"),
                  std::string::npos)
            << out;
    }
}
