/*
 * Turns each frame's audio lines into mixer commands, drops what passes the per-frame limits, and
 * keeps a cache of sound assets keyed by path. Outside headless mode the work is split across
 * three threads: the main loop fills `pending` and `decodeQueue`; the loader thread decodes sounds
 * and tops up streams; the mixer thread applies commands and keeps the device ring topped up.
 * Headless mode does all of this on the caller inside Submit and AdvanceFrame. WavCapture records
 * every mixed block and writes the real sizes into the header when it closes. Start must come
 * before Submit, and Stop joins both threads before it closes the device and the capture.
 */
#include "audio/AudioEngine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <system_error>
#include <utility>

#include "core/Files.h"
#include "core/Log.h"

namespace Quorvane {
namespace {

constexpr int kBlockFrames = 256;       // what the mixer thread mixes at a time (5.3 ms)
constexpr std::size_t kRingFill = 768;  // how far it keeps ahead of the device (16 ms)
// Capacity reserved for `pending` and `taking` so that early frames do not reallocate while
// passing their commands.
constexpr std::size_t kQueueReserve = 1024;
// Frames' lines that a stalled mixer thread has not taken yet.
constexpr std::size_t kMaxQueuedCommands = 4 * AudioFrameLimits::kCommands;

// Writes the bytes low first, because WAV header fields are little-endian whatever the host's byte
// order.
void PutU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void PutU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Builds the 44-byte header: with stereo floats, one second (48000 frames) gives 384000 data bytes
// and a RIFF size of 384036; byte rate 48000*2*4 = 384000 and block align 8. The data size is
// capped so that 36 + bytes still fits in 32 bits.
void WriteHeader(std::uint8_t* header, std::uint64_t frames) {
    const std::uint64_t bytes = std::min<std::uint64_t>(frames * kMixChannels * 4, 0xFFFFFFFFull - 36);
    std::memcpy(header, "RIFF", 4);
    PutU32(header + 4, static_cast<std::uint32_t>(36 + bytes));
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutU32(header + 16, 16);
    PutU16(header + 20, 3);  // IEEE float
    PutU16(header + 22, kMixChannels);
    PutU32(header + 24, kMixRate);
    PutU32(header + 28, kMixRate * kMixChannels * 4);
    PutU16(header + 32, kMixChannels * 4);
    PutU16(header + 34, 32);
    std::memcpy(header + 36, "data", 4);
    PutU32(header + 40, static_cast<std::uint32_t>(bytes));
}

}  // namespace

// Any earlier capture is finished first. A header with zero sizes goes in as a placeholder, so the
// data starts at byte 44, and Close overwrites it.
bool WavCapture::Open(const std::filesystem::path& path) {
    Close();
    finalPath = path;
    // The owning handle from OpenFile is released into the raw FILE*, which Close alone closes.
    file = OpenFile(TemporaryPathFor(path), "wb").release();
    if (!file) return false;
    frames = 0;
    failed = false;
    std::uint8_t header[44];
    WriteHeader(header, 0);
    failed = std::fwrite(header, 1, sizeof header, file) != sizeof header;
    return !failed;
}

void WavCapture::Write(const float* samples, std::size_t count) {
    // After one failed write (a full disk) the rest would fail too; the file is
    // dropped at Close.
    if (!file || failed || count == 0) return;
    // count is in frames: each fwrite item is one whole interleaved frame, so the return value
    // compares directly with count.
    if (std::fwrite(samples, sizeof(float) * kMixChannels, count, file) != count) failed = true;
    frames += count;
}

bool WavCapture::Close() {
    // With no open file, a second Close reports the outcome of the first, since `failed` is kept.
    if (!file) return !failed;
    std::uint8_t header[44];
    WriteHeader(header, frames);
    // The header is rewritten only if every write succeeded, after seeking back to the start.
    if (!failed && (std::fseek(file, 0, SEEK_SET) != 0 || std::fwrite(header, 1, sizeof header, file) != sizeof header))
        failed = true;
    if (std::fclose(file) != 0) failed = true;
    file = nullptr;
    // Whether the temporary file became whole is passed on, so only a complete capture is put
    // under the final name.
    if (!FinishTemporaryFile(finalPath, !failed)) failed = true;
    return !failed;
}

// Stop comes first, so calling Start again finishes the previous run, its threads and its capture
// before new options take effect.
bool AudioEngine::Start(const AudioOptions& startOptions, std::unique_ptr<AudioDevice> platformDevice) {
    Stop();
    options = startOptions;
    if (!options.capturePath.empty() && !capture.Open(options.capturePath)) {
        LogError("Could not write the audio capture: " + PathToString(options.capturePath));
        return false;
    }
    // 4096 frames is the largest block ever mixed at once: AdvanceFrame caps its chunks at that
    // size, and the mixer thread uses 256.
    block.assign(4096 * kMixChannels, 0.0f);
    pending.reserve(kQueueReserve);
    taking.reserve(kQueueReserve);
    mixedFrames = 0;
    headlessFrames = 0;
    stopping = false;
    running = true;
    // Headless runs end here, with no ring, device or threads; Submit and AdvanceFrame then do the
    // work on the caller's thread.
    if (options.headless) return true;

    ring = std::make_unique<AudioRing>(4096, kMixChannels);
    std::string error;
    device = std::move(platformDevice);
    if (!device || !device->Open(*ring, error)) {
        LogInfo("No audio device could be opened" + (error.empty() ? std::string() : " (" + error + ")") +
                "; the game runs without sound.");
        device = CreateNullAudioDevice();
        // The null device's Open result is not checked: it is what the engine falls back on.
        device->Open(*ring, error);
    }
    // Both threads capture `this`, so Stop must join them before any member they touch is
    // destroyed.
    loaderThread = std::thread([this] { LoaderThread(); });
    mixerThread = std::thread([this] { MixerThread(); });
    return true;
}

bool AudioEngine::Stop() {
    if (!running) return true;
    // `stopping` is set before the notifies, so both threads see it in their wait predicates and
    // leave their loops instead of waiting out the timeout.
    stopping = true;
    commandSignal.notify_all();
    loaderSignal.notify_all();
    if (mixerThread.joinable()) mixerThread.join();
    if (loaderThread.joinable()) loaderThread.join();
    // The mixer thread is joined before the device closes, so the ring stops being written before
    // the device stops reading it.
    if (device) device->Close();
    device.reset();
    running = false;
    std::uint64_t total = 0;
    // std::exchange reads each drop count and resets it, so a later run starts from zero.
    for (std::uint64_t& count : dropped) total += std::exchange(count, 0);
    if (total > 0)
        LogWarn("Dropped " + std::to_string(total) + " audio lines in all over the limits of what one frame may play.");
    // The capture is closed only after the mixer thread has ended, so no Write can race with it.
    const bool wrote = capture.Close();
    if (!wrote) LogError("Could not write the audio capture: " + PathToString(options.capturePath));
    return wrote;
}

void AudioEngine::WarnOnce(const std::string& what, const std::string& message) { soundWarnings.Warn(what, message); }

// Runs on the loader thread, or on the main loop when headless. Each outcome publishes its state
// with a release store after `data` is final, so a reader that acquires the state also sees the
// samples.
void AudioEngine::Decode(SoundAsset& asset) {
    std::error_code error;
    if (!std::filesystem::exists(PathFromUtf8(asset.path), error)) {
        WarnOnce(asset.path, "Sound not found: " + asset.path + "; it plays as silence.");
        asset.state.store(SoundAsset::Failed, std::memory_order_release);
        return;
    }
    const DecodeResult result = LoadSoundFile(asset.path, asset.data, options.maxDecodedSoundBytes);
    if (result.fault == SoundFault::TooLong) {
        // Played from disk instead, each voice with a stream of its own.
        asset.data = SoundData{};
        asset.state.store(SoundAsset::Streamed, std::memory_order_release);
        return;
    }
    if (!result) {
        WarnOnce(asset.path, "Sound could not be loaded: " + asset.path + " (" + result.reason + "); it plays as silence.");
        asset.data = SoundData{};
        asset.state.store(SoundAsset::Failed, std::memory_order_release);
        return;
    }
    // Only fully decoded sounds count toward the cache budget; streamed and failed ones hold no
    // samples.
    decodedBytes.fetch_add(asset.data.samples.size() * sizeof(float), std::memory_order_relaxed);
    asset.state.store(SoundAsset::Ready, std::memory_order_release);
}

std::shared_ptr<SoundAsset> AudioEngine::Sound(std::string_view path) {
    // A hit marks the sound as used in this Submit, which protects it from KeepWithinBudget in the
    // same frame.
    if (const auto found = sounds.find(path); found != sounds.end()) {
        found->second->lastUsed = submitClock;
        return found->second;
    }
    // The counter rises before the test, so the 1025th new name in one frame is the first one
    // refused; the caller then skips the line.
    if (++newSoundsThisFrame > AudioFrameLimits::kNewSounds) {
        DropOverLimit(kDropNewSounds);
        return nullptr;
    }
    // Names that failed are let go of past a bound, so a host that invents names
    // cannot grow the table; one named again is looked for again.
    if (sounds.size() >= kMaxSoundNames) {
        std::erase_if(sounds, [](const auto& entry) {
            return entry.second->state.load(std::memory_order_acquire) == SoundAsset::Failed;
        });
    }
    auto asset = std::make_shared<SoundAsset>(std::string(path));
    asset->lastUsed = submitClock;
    sounds.emplace(asset->path, asset);
    // Headless decodes on the spot, so the sound is Ready, Streamed or Failed before this frame's
    // Play is delivered.
    if (options.headless) {
        Decode(*asset);
    } else {
        std::lock_guard lock(loaderLock);
        decodeQueue.push_back(asset);
        loaderSignal.notify_one();
    }
    return asset;
}

void AudioEngine::KeepWithinBudget() {
    // Candidates are Ready sounds not used in the current Submit, sorted so the least recently
    // played are released first.
    if (decodedBytes.load(std::memory_order_relaxed) <= options.soundBudgetBytes) return;
    std::vector<decltype(sounds)::iterator> ready;
    for (auto it = sounds.begin(); it != sounds.end(); ++it)
        if (it->second->state.load(std::memory_order_acquire) == SoundAsset::Ready && it->second->lastUsed < submitClock)
            ready.push_back(it);
    std::sort(ready.begin(), ready.end(), [](const auto& a, const auto& b) { return a->second->lastUsed < b->second->lastUsed; });
    // A voice still playing a released sound keeps its samples until it ends.
    for (const auto& it : ready) {
        if (decodedBytes.load(std::memory_order_relaxed) <= options.soundBudgetBytes) break;
        // The bytes are subtracted before the entry is erased. Erasing one unordered_map element
        // leaves the other stored iterators valid.
        decodedBytes.fetch_sub(it->second->data.samples.size() * sizeof(float), std::memory_order_relaxed);
        sounds.erase(it);
    }
}

void AudioEngine::DropOverLimit(DropKind kind) {
    // Each kind logs only its first drop; later ones are only counted, and Stop reports the total.
    if (dropped[kind]++ > 0) return;
    const auto count = [](std::size_t limit) { return "more than " + std::to_string(limit); };
    std::string limit;
    switch (kind) {
    case kDropPlays: limit = count(AudioFrameLimits::kPlays) + " sounds started in one frame"; break;
    case kDropMusic: limit = count(AudioFrameLimits::kMusic) + " music tracks started in one frame"; break;
    case kDropNewSounds: limit = count(AudioFrameLimits::kNewSounds) + " sounds named for the first time in one frame"; break;
    case kDropLines: limit = count(AudioFrameLimits::kCommands) + " audio lines in one frame"; break;
    case kDropStreamed: limit = count(AudioFrameLimits::kStreamedVoices) + " long sounds playing from disk at once"; break;
    default: limit = count(kMaxQueuedCommands) + " lines waiting for the mixer"; break;
    }
    LogWarn("Dropped audio lines: " + limit + " (further ones are counted, and summed up when the run ends).");
}

void AudioEngine::Deliver(MixerCommand&& command) {
    // Headless applies the command at once, on the thread that submitted it.
    if (options.headless) {
        mixer.Apply(command);
        return;
    }
    std::lock_guard lock(commandLock);
    // A mixer thread that falls behind (or stalls) must not make the queue grow.
    if (pending.size() >= kMaxQueuedCommands) {
        DropOverLimit(kDropQueued);
        return;
    }
    pending.push_back(std::move(command));
}

void AudioEngine::Submit(const std::vector<AudioCommand>& commands, std::string_view strings) {
    // An empty frame returns before the clock advances, so frames without audio lines neither age
    // the cache nor run KeepWithinBudget.
    if (!running || commands.empty()) return;
    ++submitClock;
    newSoundsThisFrame = 0;
    std::size_t plays = 0, musics = 0, accepted = 0;
    bool musicQueued = false;
    for (const AudioCommand& in : commands) {
        // Every line counts toward kCommands, Preload included, before its own kind's limit is
        // checked.
        if (++accepted > AudioFrameLimits::kCommands) {
            DropOverLimit(kDropLines);
            continue;
        }
        MixerCommand out;
        out.handle = in.handle;
        out.volume = in.volume;
        out.pan = in.pan;
        out.pitch = in.pitch;
        out.seconds = in.seconds;
        out.loop = in.loop;
        const std::string_view path = strings.substr(in.path.offset, in.path.length);
        switch (in.op) {
        case AudioOp::Play: {
            if (++plays > AudioFrameLimits::kPlays) {
                DropOverLimit(kDropPlays);
                continue;
            }
            out.kind = MixerCommand::Play;
            out.sound = Sound(path);
            if (!out.sound) continue;
            const int state = out.sound->state.load(std::memory_order_acquire);
            if (state == SoundAsset::Failed) continue;
            // A sound that may yet prove too long to decode (or did) gets a reader
            // of its own; one that decodes whole drops it unopened.
            if (state == SoundAsset::Loading || state == SoundAsset::Streamed) {
                std::lock_guard lock(loaderLock);
                // Only sounds already known to be Streamed count against the streamed-voice limit;
                // the count is rebuilt in FillStreams.
                if (state == SoundAsset::Streamed && streamedVoices >= AudioFrameLimits::kStreamedVoices) {
                    DropOverLimit(kDropStreamed);
                    continue;
                }
                out.music = std::make_shared<MusicStream>(std::string(path), in.loop, MusicStream::kVoiceRingFrames, out.sound);
                streams.push_back(out.music);
                if (state == SoundAsset::Streamed) ++streamedVoices;
                musicQueued = true;
            }
            break;
        }
        case AudioOp::PlayMusic: {
            if (++musics > AudioFrameLimits::kMusic) {
                DropOverLimit(kDropMusic);
                continue;
            }
            out.kind = MixerCommand::PlayMusic;
            out.music = std::make_shared<MusicStream>(std::string(path), in.loop);
            {
                std::lock_guard lock(loaderLock);
                streams.push_back(out.music);
            }
            musicQueued = true;
            break;
        }
        case AudioOp::Preload:
            // Preload only creates or touches the cache entry; nothing is sent to the mixer.
            Sound(path);
            continue;
        case AudioOp::Stop: out.kind = MixerCommand::Stop; break;
        case AudioOp::StopAll: out.kind = MixerCommand::StopAll; break;
        case AudioOp::SetVoice: out.kind = MixerCommand::SetVoice; break;
        case AudioOp::StopMusic: out.kind = MixerCommand::StopMusic; break;
        case AudioOp::PauseMusic: out.kind = MixerCommand::PauseMusic; break;
        case AudioOp::ResumeMusic: out.kind = MixerCommand::ResumeMusic; break;
        case AudioOp::FadeMusic: out.kind = MixerCommand::FadeMusic; break;
        case AudioOp::MasterVolume: out.kind = MixerCommand::MasterVolume; break;
        }
        Deliver(std::move(out));
    }
    // Streams start filling once the frame's commands are in, not once per line.
    if (musicQueued) {
        // Headless fills the new streams before AdvanceFrame mixes, so music starts in the same
        // frame it was asked for.
        if (options.headless) FillStreams();
        else loaderSignal.notify_one();
    }
    if (!options.headless) commandSignal.notify_one();
    KeepWithinBudget();
}

void AudioEngine::MixBlock(int frames) {
    // The capture receives exactly the block the mixer produced, so a capture is the same with or
    // without a working device.
    mixer.Mix(block.data(), frames);
    capture.Write(block.data(), static_cast<std::size_t>(frames));
    mixedFrames.fetch_add(static_cast<std::uint64_t>(frames), std::memory_order_relaxed);
}

void AudioEngine::AdvanceFrame() {
    if (!running || !options.headless) return;
    FillStreams();
    ++headlessFrames;
    // Rounded from the running total, so frame times that are not whole samples
    // neither drift nor accumulate error.
    const auto due = static_cast<std::uint64_t>(std::llround(static_cast<double>(headlessFrames) * options.frameSeconds * kMixRate));
    while (mixedFrames < due) MixBlock(static_cast<int>(std::min<std::uint64_t>(due - mixedFrames, 4096)));
}

void AudioEngine::MixerThread() {
    while (!stopping.load(std::memory_order_acquire)) {
        {
            std::lock_guard lock(commandLock);
            // Swapping under the lock hands over the whole queue at once; Apply then runs
            // unlocked, and both vectors keep their capacity.
            std::swap(pending, taking);
        }
        for (const MixerCommand& command : taking) mixer.Apply(command);
        taking.clear();
        // Mixes while a whole block still fits within kRingFill: with 300 frames queued it writes
        // one block (556) and stops, because 556+256 exceeds 768.
        while (ring->Available() + kBlockFrames <= kRingFill) {
            MixBlock(kBlockFrames);
            ring->Write(block.data(), kBlockFrames);
        }
        std::unique_lock lock(commandLock);
        // Wakes when commands arrive or after 2 ms, which re-checks the ring sooner than the
        // device can drain 768 frames (16 ms).
        commandSignal.wait_for(lock, std::chrono::milliseconds(2),
                               [this] { return !pending.empty() || stopping.load(std::memory_order_acquire); });
    }
}

void AudioEngine::LoaderThread() {
    std::vector<std::shared_ptr<SoundAsset>> toDecode;
    while (!stopping.load(std::memory_order_acquire)) {
        {
            std::unique_lock lock(loaderLock);
            loaderSignal.wait_for(lock, std::chrono::milliseconds(5), [this] {
                return !decodeQueue.empty() || stopping.load(std::memory_order_acquire);
            });
            // Swaps the queue out so decoding runs without holding loaderLock, which Submit also
            // takes.
            std::swap(toDecode, decodeQueue);
        }
        for (const auto& asset : toDecode) Decode(*asset);
        toDecode.clear();
        // Runs on every pass, so live streams are topped up about every 5 ms even when nothing new
        // was queued.
        FillStreams();
    }
}

void AudioEngine::FillStreams() {
    {
        std::lock_guard lock(loaderLock);
        // A stream nobody else holds any more, or one that is done, needs no filling.
        std::erase_if(streams, [](const std::shared_ptr<MusicStream>& stream) {
            // A use count of 1 means only this list still holds the stream: the mixer has let it
            // go.
            return stream.use_count() == 1 || stream->GetState() == MusicStream::Ended ||
                   stream->GetState() == MusicStream::Failed;
        });
        // The copy lets Fill, which reads from disk, run outside loaderLock.
        filling = streams;
        streamedVoices = static_cast<std::size_t>(std::count_if(streams.begin(), streams.end(), [](const auto& stream) {
            return stream->ReadsLongSound();
        }));
    }
    for (const auto& stream : filling) {
        std::string fault;
        if (!stream->Fill(fault))
            WarnOnce("music:" + stream->Path(), "Music could not be played: " + stream->Path() + " (" + fault + ").");
    }
    filling.clear();
}

}  // namespace Quorvane
