#pragma once
// The runtime's sound: cache, mixer, device feeder, loader and WAV capture.
// Includes core and audio only.

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/Log.h"
#include "audio/AudioCommand.h"
#include "audio/AudioDevice.h"
#include "audio/AudioRing.h"
#include "audio/Mixer.h"
#include "core/StringHash.h"

namespace Quorvane {

struct AudioOptions {
    // Headless: no device and no threads; the mixer advances by frameSeconds per
    // frame, so the same frames always give the same samples.
    bool headless = false;
    double frameSeconds = 1.0 / 60.0;
    std::filesystem::path capturePath;  // empty: no capture
    // Decoded sound effects kept at once; past it the least recently played are
    // released (and decoded again when next played).
    std::size_t soundBudgetBytes = 256u * 1024 * 1024;
    // One effect longer than this decoded is streamed from disk instead.
    std::size_t maxDecodedSoundBytes = kMaxDecodedSoundBytes;
};

// What one frame may ask of the mixer; the excess is dropped and reported.
struct AudioFrameLimits {
    static constexpr std::size_t kPlays = 256;         // twice the voices: more cannot all be heard
    static constexpr std::size_t kMusic = 4;           // each opens a file
    static constexpr std::size_t kNewSounds = 1024;    // sounds not yet in the cache (each a file to decode)
    static constexpr std::size_t kCommands = 4096;     // lines of every kind
    static constexpr std::size_t kStreamedVoices = 16; // long sound effects read from disk at once
};

// Writes a 48 kHz stereo 32-bit float WAV file; the sizes are filled in on Close.
// The file is written under a temporary name beside the final one and renamed
// into place only when it is whole, so a failed write never leaves half a file
// under the name asked for.
class WavCapture {
public:
    ~WavCapture() { Close(); }
    bool Open(const std::filesystem::path& path);
    void Write(const float* frames, std::size_t count);
    bool Close();
    std::uint64_t Frames() const { return frames; }

private:
    std::filesystem::path finalPath;
    std::FILE* file = nullptr;
    std::uint64_t frames = 0;
    bool failed = false;
};

// The runtime's sound: the sound cache, the mixer, the thread that feeds the
// device and the loader that decodes off the main loop.
class AudioEngine {
public:
    // Sound names remembered at most before those that failed are let go of.
    static constexpr std::size_t kMaxSoundNames = 4096;

    AudioEngine() = default;
    ~AudioEngine() { Stop(); }
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // device is the platform's (ignored when headless); when it cannot be opened the
    // engine says so once and runs on the null device. False only when the capture
    // file cannot be created.
    bool Start(const AudioOptions& options, std::unique_ptr<AudioDevice> device);
    bool Running() const { return running; }
    // Main loop, once per rendered frame: the frame's commands take effect.
    // strings holds the bytes behind the commands' paths.
    void Submit(const std::vector<AudioCommand>& commands, std::string_view strings);
    // Headless only: mixes this frame's share of samples.
    void AdvanceFrame();
    // Ends the threads and finishes the capture file; false when writing it failed.
    bool Stop();

    const char* DeviceName() const { return device ? device->Name() : "none"; }
    // Frames mixed so far (headless: in step with the frames; with a device, ahead of it).
    std::uint64_t MixedFrames() const { return mixedFrames.load(std::memory_order_relaxed); }
    // Bytes of decoded samples the sound cache holds.
    std::size_t CachedSoundBytes() const { return decodedBytes.load(std::memory_order_relaxed); }

private:
    std::shared_ptr<SoundAsset> Sound(std::string_view path);
    // Releases the least recently played decoded sounds until the cache fits its budget.
    void KeepWithinBudget();
    // Lines dropped over a limit, by the limit they passed.
    enum DropKind : std::size_t { kDropPlays, kDropMusic, kDropNewSounds, kDropLines, kDropStreamed, kDropQueued, kDropKinds };
    // Counts a line dropped over a limit; the first of each kind is reported.
    void DropOverLimit(DropKind kind);
    void Decode(SoundAsset& asset);
    void WarnOnce(const std::string& path, const std::string& fault);
    void Deliver(MixerCommand&& command);
    void MixerThread();
    void LoaderThread();
    void MixBlock(int frames);
    // Tops up every live music stream: on the loader thread, or on the main loop when headless.
    void FillStreams();

    AudioOptions options;
    bool running = false;
    std::unique_ptr<AudioDevice> device;
    Mixer mixer;
    WavCapture capture;
    std::vector<float> block;
    std::atomic<std::uint64_t> mixedFrames{0};  // read by the main loop while the mixer thread runs
    std::uint64_t headlessFrames = 0;

    std::unordered_map<std::string, std::shared_ptr<SoundAsset>, StringHash, std::equal_to<>> sounds;  // main thread
    std::uint64_t submitClock = 0;                 // the frame count of Submit, for least recently played
    std::atomic<std::size_t> decodedBytes{0};      // samples held by the cache (the loader adds)
    std::uint64_t newSoundsThisFrame = 0;
    std::uint64_t dropped[kDropKinds] = {};

    // Main loop -> mixer thread. Both vectors keep their capacity: a steady frame
    // allocates nothing to pass its commands.
    std::mutex commandLock;
    std::vector<MixerCommand> pending;
    std::vector<MixerCommand> taking;
    std::condition_variable commandSignal;

    // Main loop -> loader thread.
    std::mutex loaderLock;
    std::condition_variable loaderSignal;
    std::vector<std::shared_ptr<SoundAsset>> decodeQueue;
    std::vector<std::shared_ptr<MusicStream>> streams;  // live tracks, the playing and the fading
    std::vector<std::shared_ptr<MusicStream>> filling;  // FillStreams' copy, kept for its capacity
    std::size_t streamedVoices = 0;                     // long effects among streams (after the last fill)
    NameWarnings soundWarnings{"sounds could not be played"};

    std::unique_ptr<AudioRing> ring;
    std::atomic<bool> stopping{false};
    std::thread mixerThread;
    std::thread loaderThread;
};

}  // namespace Quorvane
