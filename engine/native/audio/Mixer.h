#pragma once
// Voices and music mixed into 48 kHz stereo. Includes core and audio only.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/AudioRing.h"
#include "audio/Sound.h"

namespace Quorvane {

// A sound effect as the cache holds it: decoded once, shared by every voice that plays it.
struct SoundAsset {
    // Streamed: too long to keep decoded; each voice reads it from disk instead.
    enum State : int { Loading, Ready, Failed, Streamed };
    explicit SoundAsset(std::string path) : path(std::move(path)) {}
    std::string path;
    std::atomic<int> state{Loading};
    SoundData data;  // written before state becomes Ready, then never again
    std::uint64_t lastUsed = 0;  // the cache's clock (main thread only)
};

// Music read from disk a piece at a time into a ring the mixer drains. Fill runs on
// the loader thread (or on the main thread when headless); the mixer only pops.
class MusicStream {
public:
    enum State : int { Opening, Playing, Ended, Failed };
    static constexpr std::size_t kMusicRingFrames = 1 << 16;  // 1.4 s
    static constexpr std::size_t kVoiceRingFrames = 1 << 14;  // 0.34 s, for a long sound effect
    // With a gate (a sound effect still loading), the file is opened only once the
    // gate turns out Streamed; a gate that decoded whole ends the stream unopened.
    MusicStream(std::string path, bool loop, std::size_t ringFrames = kMusicRingFrames,
                std::shared_ptr<SoundAsset> gate = nullptr)
        : path(std::move(path)), loop(loop), ringFrames(ringFrames), gate(std::move(gate)) {}

    // Opens on its first call, then decodes until the ring is full or the file ends
    // (rewinding when looping). False once the stream failed to open; fault says why.
    bool Fill(std::string& fault);
    // Mixer side.
    bool Pop(float& left, float& right);
    State GetState() const { return static_cast<State>(state.load(std::memory_order_acquire)); }
    int SampleRate() const { return sampleRate.load(std::memory_order_acquire); }
    int Channels() const { return channels.load(std::memory_order_acquire); }
    bool Exhausted() const { return GetState() == Ended && (!ring || ring->Available() == 0); }
    const std::string& Path() const { return path; }
    // A sound effect too long to decode, read by a voice of its own.
    bool ReadsLongSound() const { return gate && gate->state.load(std::memory_order_acquire) == SoundAsset::Streamed; }

private:
    std::string path;
    bool loop;
    std::size_t ringFrames;
    std::shared_ptr<SoundAsset> gate;
    std::unique_ptr<StreamDecoder> decoder;
    std::atomic<int> state{Opening};
    std::atomic<int> sampleRate{kMixRate};
    std::atomic<int> channels{2};
    // Made when the file opens (before the state leaves Opening), so that a stream
    // that never plays costs no buffer.
    std::unique_ptr<AudioRing> ring;
    std::vector<float> scratch;
};

// Reads a stream at another rate by linear interpolation, one output frame at a time.
struct StreamCursor {
    bool primed = false;
    double fraction = 0.0;
    float previous[2] = {0, 0};
    float next[2] = {0, 0};
    // False while the stream has nothing to start with.
    bool Prime(MusicStream& stream);
    void Sample(float& left, float& right) const;
    // Moves on by step input frames; false once the stream has played out.
    bool Advance(MusicStream& stream, double step);
};

struct MixerCommand {
    enum Kind : std::uint8_t { Play, Stop, StopAll, SetVoice, PlayMusic, StopMusic, PauseMusic, ResumeMusic, FadeMusic, MasterVolume };
    Kind kind = Play;
    std::int32_t handle = 0;
    float volume = 1.0f, pan = 0.0f, pitch = 1.0f, seconds = 0.0f;
    bool loop = false;
    std::shared_ptr<SoundAsset> sound;
    std::shared_ptr<MusicStream> music;  // PlayMusic; for Play, the stream of a sound that may be too long to decode
};

// Mixes voices and one music stream into 48 kHz interleaved stereo floats. Not
// thread-safe: one thread applies commands and mixes.
class Mixer {
public:
    static constexpr int kMaxVoices = 128;
    static constexpr int kStartRampFrames = 96;   // 2 ms: no click when a sound starts
    static constexpr int kStopRampFrames = 240;   // 5 ms: no click when it is cut off
    // The master bus never goes past this peak (-1 dBFS): louder sums are turned
    // down smoothly instead of clipped.
    static constexpr float kLimiterCeiling = 0.891f;
    static constexpr float kLimiterReleaseSeconds = 0.15f;
    static constexpr int kLimiterHoldFrames = 480;      // 10 ms: half a period of 50 Hz
    static constexpr float kLimiterHoldShare = 0.98f;   // a peak this close to the followed one renews the hold

    Mixer();
    void Apply(const MixerCommand& command);
    void Mix(float* out, int frames);

    int ActiveVoices() const;
    float MasterVolume() const { return masterTarget; }
    // The limiter's gain after the last mixed frame (1: not limiting).
    float LimiterGain() const { return limiterPeak > kLimiterCeiling ? kLimiterCeiling / limiterPeak : 1.0f; }

    // Constant-power gains of a mono voice at pan -1 (left) .. 1 (right).
    static void PanGains(float pan, float& left, float& right);

private:
    struct Voice {
        bool active = false;
        bool stopping = false;
        bool loop = false;
        bool rawTargets = false;  // targets hold volume and pan until the sound is ready
        std::int32_t handle = 0;
        std::uint64_t started = 0;
        std::shared_ptr<SoundAsset> sound;
        std::shared_ptr<MusicStream> stream;  // a Streamed sound's own reader
        StreamCursor cursor;
        double position = 0.0;
        float pitch = 1.0f;
        float gainLeft = 0.0f, gainRight = 0.0f;      // now
        float targetLeft = 0.0f, targetRight = 0.0f;  // volume and pan asked for
        float envelope = 0.0f;                        // start and stop ramps
    };
    struct MusicSlot {
        std::shared_ptr<MusicStream> stream;
        float volume = 0.0f;      // now
        float target = 0.0f;      // where a fade goes
        float fadeStep = 0.0f;    // per frame
        float baseVolume = 1.0f;  // the volume asked for, restored by ResumeMusic
        bool paused = false;
        bool stopAtSilence = false;
        bool pauseAtSilence = false;
        StreamCursor cursor;
    };

    void MixVoice(Voice& voice, float* out, int frames);
    void MixStreamedVoice(Voice& voice, float* out, int frames);
    void Limit(float* out, int frames);
    void MixMusic(MusicSlot& slot, float* out, int frames);
    void Fade(MusicSlot& slot, float target, float seconds);
    static void SetTargets(Voice& voice, float volume, float pan);
    static void StartAtTargets(Voice& voice);

    std::vector<Voice> voices;
    std::uint64_t playCounter = 0;
    MusicSlot music;
    MusicSlot outgoing;  // the previous track while it fades out
    float master = 1.0f;
    float masterTarget = 1.0f;
    float limiterPeak = 0.0f;  // the peak the limiter follows: rises at once, falls slowly
    float limiterRelease = 1.0f;  // per-frame factor of that fall
    int limiterHold = 0;          // frames before the fall starts
};

}  // namespace Quorvane
