#include "audio/Mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Quorvane {
namespace {

constexpr float kHalfPi = 1.57079632679f;
constexpr float kMaxPitch = 16.0f;
constexpr float kMinPitch = 1.0f / 16.0f;
constexpr float kMaxVolume = 16.0f;

float Sanitise(float value, float low, float high, float fallback) {
    if (!std::isfinite(value)) return fallback;
    return std::clamp(value, low, high);
}

}  // namespace

bool MusicStream::Fill(std::string& fault) {
    if (GetState() == Failed || GetState() == Ended) return GetState() != Failed;
    if (!decoder) {
        if (gate) {
            const int gateState = gate->state.load(std::memory_order_acquire);
            if (gateState == SoundAsset::Loading) return true;
            if (gateState != SoundAsset::Streamed) {
                // Decoded whole (or not at all): the voice plays from memory.
                state.store(Ended, std::memory_order_release);
                return true;
            }
        }
        decoder = OpenStream(path, fault);
        if (!decoder) {
            state.store(Failed, std::memory_order_release);
            return false;
        }
        ring = std::make_unique<AudioRing>(ringFrames, 2);
        sampleRate.store(decoder->SampleRate(), std::memory_order_release);
        channels.store(decoder->Channels(), std::memory_order_release);
        scratch.resize(4096 * 2);
        state.store(Playing, std::memory_order_release);
    }
    const int decoderChannels = decoder->Channels();
    bool rewoundWithoutData = false;
    while (ring->Free() >= 1024) {
        const int want = static_cast<int>(std::min<std::size_t>(ring->Free(), 4096));
        const int got = decoder->Read(scratch.data(), want);
        if (got <= 0) {
            // A looping file that yields nothing even right after a rewind would spin.
            if (!loop || rewoundWithoutData || !decoder->Rewind()) {
                state.store(Ended, std::memory_order_release);
                return true;
            }
            rewoundWithoutData = true;
            continue;
        }
        rewoundWithoutData = false;
        if (decoderChannels == 1) {
            // Mono is spread to both channels here so that the mixer reads one layout.
            for (int i = got - 1; i >= 0; --i) scratch[2 * i] = scratch[2 * i + 1] = scratch[i];
        }
        ring->Write(scratch.data(), static_cast<std::size_t>(got));
    }
    return true;
}

bool MusicStream::Pop(float& left, float& right) {
    float frame[2];
    if (!ring || ring->Read(frame, 1) != 1) return false;
    left = frame[0];
    right = frame[1];
    return true;
}

bool StreamCursor::Prime(MusicStream& stream) {
    if (primed) return true;
    if (!stream.Pop(previous[0], previous[1])) return false;
    if (!stream.Pop(next[0], next[1])) next[0] = next[1] = 0.0f;
    primed = true;
    return true;
}

void StreamCursor::Sample(float& left, float& right) const {
    const float f = static_cast<float>(fraction);
    left = previous[0] + (next[0] - previous[0]) * f;
    right = previous[1] + (next[1] - previous[1]) * f;
}

bool StreamCursor::Advance(MusicStream& stream, double step) {
    fraction += step;
    while (fraction >= 1.0) {
        fraction -= 1.0;
        previous[0] = next[0];
        previous[1] = next[1];
        if (stream.Pop(next[0], next[1])) continue;
        if (stream.Exhausted()) {
            next[0] = next[1] = 0.0f;
            if (previous[0] == 0.0f && previous[1] == 0.0f) return false;
        } else {
            // The loader fell behind: hold the last frame rather than click.
            next[0] = previous[0];
            next[1] = previous[1];
        }
    }
    return true;
}

Mixer::Mixer()
    : voices(kMaxVoices),
      limiterRelease(std::exp(-1.0f / (kLimiterReleaseSeconds * static_cast<float>(kMixRate)))) {}

void Mixer::PanGains(float pan, float& left, float& right) {
    const float angle = (std::clamp(pan, -1.0f, 1.0f) + 1.0f) * 0.5f * kHalfPi;
    left = std::cos(angle);
    right = std::sin(angle);
}

void Mixer::SetTargets(Voice& voice, float volume, float pan) {
    volume = Sanitise(volume, 0.0f, kMaxVolume, 1.0f);
    pan = Sanitise(pan, -1.0f, 1.0f, 0.0f);
    const int state = voice.sound ? voice.sound->state.load(std::memory_order_acquire) : SoundAsset::Failed;
    const bool stereo = state == SoundAsset::Streamed ? voice.stream && voice.stream->Channels() == 2
                                                      : state == SoundAsset::Ready && voice.sound->data.channels == 2;
    if (stereo) {
        // A stereo sound is balanced, not re-panned: at the centre both channels pass unchanged.
        voice.targetLeft = volume * std::min(1.0f, 1.0f - pan);
        voice.targetRight = volume * std::min(1.0f, 1.0f + pan);
    } else {
        float left, right;
        PanGains(pan, left, right);
        voice.targetLeft = volume * left;
        voice.targetRight = volume * right;
    }
}

void Mixer::StartAtTargets(Voice& voice) {
    if (!voice.rawTargets) return;
    // Now that the channel count is known, the waiting volume and pan take effect at once.
    voice.rawTargets = false;
    const float volume = voice.targetLeft, pan = voice.targetRight;
    SetTargets(voice, volume, pan);
    voice.gainLeft = voice.targetLeft;
    voice.gainRight = voice.targetRight;
}

int Mixer::ActiveVoices() const {
    return static_cast<int>(std::count_if(voices.begin(), voices.end(), [](const Voice& v) { return v.active; }));
}

void Mixer::Fade(MusicSlot& slot, float target, float seconds) {
    slot.target = target;
    const float frames = std::isfinite(seconds) && seconds > 0.0f ? seconds * kMixRate : 0.0f;
    // No fade still gets a short ramp, for the same reason as a voice's stop.
    slot.fadeStep = std::abs(target - slot.volume) / std::max(frames, static_cast<float>(kStopRampFrames));
}

void Mixer::Apply(const MixerCommand& command) {
    switch (command.kind) {
    case MixerCommand::Play: {
        if (!command.sound) return;
        // A free slot, else the voice playing longest gives way.
        Voice* slot = nullptr;
        for (Voice& voice : voices)
            if (!voice.active) {
                slot = &voice;
                break;
            }
        if (!slot) slot = &*std::min_element(voices.begin(), voices.end(), [](const Voice& a, const Voice& b) { return a.started < b.started; });
        Voice& voice = *slot;
        voice = Voice{};
        voice.active = true;
        voice.loop = command.loop;
        voice.handle = command.handle;
        voice.started = ++playCounter;
        voice.sound = command.sound;
        voice.stream = command.music;
        voice.pitch = Sanitise(command.pitch, kMinPitch, kMaxPitch, 1.0f);
        // The pan law depends on the channel count, which a sound still loading lacks:
        // volume and pan wait raw in the targets.
        voice.targetLeft = command.volume;
        voice.targetRight = command.pan;
        voice.rawTargets = true;
        break;
    }
    case MixerCommand::Stop:
        for (Voice& voice : voices)
            if (voice.active && voice.handle == command.handle) voice.stopping = true;
        break;
    case MixerCommand::StopAll:
        for (Voice& voice : voices)
            if (voice.active) voice.stopping = true;
        break;
    case MixerCommand::SetVoice:
        for (Voice& voice : voices) {
            if (!voice.active || voice.handle != command.handle) continue;
            voice.pitch = Sanitise(command.pitch, kMinPitch, kMaxPitch, 1.0f);
            if (voice.rawTargets) {
                voice.targetLeft = command.volume;
                voice.targetRight = command.pan;
            } else {
                SetTargets(voice, command.volume, command.pan);
            }
        }
        break;
    case MixerCommand::PlayMusic: {
        if (music.stream) {
            outgoing = std::move(music);
            Fade(outgoing, 0.0f, std::max(command.seconds, 0.05f));
            outgoing.stopAtSilence = true;
        }
        music = MusicSlot{};
        music.stream = command.music;
        music.baseVolume = Sanitise(command.volume, 0.0f, kMaxVolume, 1.0f);
        music.volume = 0.0f;
        Fade(music, music.baseVolume, command.seconds);
        break;
    }
    case MixerCommand::StopMusic:
        if (!music.stream) break;
        Fade(music, 0.0f, command.seconds);
        music.stopAtSilence = true;
        break;
    case MixerCommand::PauseMusic:
        if (!music.stream || music.paused) break;
        Fade(music, 0.0f, command.seconds);
        music.pauseAtSilence = true;
        break;
    case MixerCommand::ResumeMusic:
        if (!music.stream || music.stopAtSilence) break;
        music.paused = false;
        music.pauseAtSilence = false;
        Fade(music, music.baseVolume, command.seconds);
        break;
    case MixerCommand::FadeMusic:
        if (!music.stream || music.stopAtSilence) break;
        music.baseVolume = Sanitise(command.volume, 0.0f, kMaxVolume, 1.0f);
        if (!music.paused && !music.pauseAtSilence) Fade(music, music.baseVolume, command.seconds);
        break;
    case MixerCommand::MasterVolume:
        masterTarget = Sanitise(command.volume, 0.0f, kMaxVolume, 1.0f);
        break;
    }
}

void Mixer::MixVoice(Voice& voice, float* out, int frames) {
    SoundAsset& asset = *voice.sound;
    const int state = asset.state.load(std::memory_order_acquire);
    if (state == SoundAsset::Failed) {
        voice = Voice{};
        return;
    }
    if (state == SoundAsset::Streamed) {
        MixStreamedVoice(voice, out, frames);
        return;
    }
    // A sound still decoding holds its voice back rather than skipping its start.
    if (state == SoundAsset::Loading) {
        if (voice.stopping) voice = Voice{};
        return;
    }
    voice.stream.reset();  // decoded whole after all: the stream kept in case it was too long is not needed
    StartAtTargets(voice);
    const SoundData& data = asset.data;
    const std::size_t length = data.Frames();
    if (length == 0) {
        voice = Voice{};
        return;
    }
    const float* samples = data.samples.data();
    const bool stereo = data.channels == 2;
    const double step = static_cast<double>(voice.pitch) * data.sampleRate / kMixRate;
    const double end = static_cast<double>(length);
    // Volume and pan changes glide over the block instead of jumping.
    const float gainStepLeft = (voice.targetLeft - voice.gainLeft) / static_cast<float>(frames);
    const float gainStepRight = (voice.targetRight - voice.gainRight) / static_cast<float>(frames);
    const float envelopeStep = voice.stopping ? -1.0f / kStopRampFrames : 1.0f / kStartRampFrames;
    float gainLeft = voice.gainLeft, gainRight = voice.gainRight, envelope = voice.envelope;
    double position = voice.position;
    for (int i = 0; i < frames; ++i) {
        const std::size_t index = static_cast<std::size_t>(position);
        const float fraction = static_cast<float>(position - static_cast<double>(index));
        // The frame after the last is the first one when looping (a seamless seam) and
        // silence otherwise (a sound's end fades over one step, not a click).
        const bool last = index + 1 >= length;
        const std::size_t nextIndex = last ? 0 : index + 1;
        float left, right;
        if (stereo) {
            const float l0 = samples[2 * index], r0 = samples[2 * index + 1];
            const float l1 = last && !voice.loop ? 0.0f : samples[2 * nextIndex];
            const float r1 = last && !voice.loop ? 0.0f : samples[2 * nextIndex + 1];
            left = l0 + (l1 - l0) * fraction;
            right = r0 + (r1 - r0) * fraction;
        } else {
            const float s0 = samples[index];
            const float s1 = last && !voice.loop ? 0.0f : samples[nextIndex];
            left = right = s0 + (s1 - s0) * fraction;
        }
        envelope = std::clamp(envelope + envelopeStep, 0.0f, 1.0f);
        gainLeft += gainStepLeft;
        gainRight += gainStepRight;
        out[2 * i] += left * gainLeft * envelope;
        out[2 * i + 1] += right * gainRight * envelope;
        position += step;
        if (position >= end) {
            if (!voice.loop) {
                voice = Voice{};
                return;
            }
            position = std::fmod(position, end);
        }
        if (voice.stopping && envelope <= 0.0f) {
            voice = Voice{};
            return;
        }
    }
    voice.position = position;
    voice.envelope = envelope;
    voice.gainLeft = voice.targetLeft;
    voice.gainRight = voice.targetRight;
}

void Mixer::MixStreamedVoice(Voice& voice, float* out, int frames) {
    MusicStream* stream = voice.stream.get();
    const int streamState = stream ? stream->GetState() : MusicStream::Failed;
    if (streamState == MusicStream::Failed || (streamState == MusicStream::Opening && voice.stopping)) {
        voice = Voice{};
        return;
    }
    // Held back, like a sound still decoding, until the loader has read its start.
    if (streamState == MusicStream::Opening || !voice.cursor.Prime(*stream)) {
        if (stream->Exhausted()) voice = Voice{};
        return;
    }
    StartAtTargets(voice);
    const double step = static_cast<double>(voice.pitch) * stream->SampleRate() / kMixRate;
    const float gainStepLeft = (voice.targetLeft - voice.gainLeft) / static_cast<float>(frames);
    const float gainStepRight = (voice.targetRight - voice.gainRight) / static_cast<float>(frames);
    const float envelopeStep = voice.stopping ? -1.0f / kStopRampFrames : 1.0f / kStartRampFrames;
    for (int i = 0; i < frames; ++i) {
        float left, right;
        voice.cursor.Sample(left, right);
        voice.envelope = std::clamp(voice.envelope + envelopeStep, 0.0f, 1.0f);
        voice.gainLeft += gainStepLeft;
        voice.gainRight += gainStepRight;
        out[2 * i] += left * voice.gainLeft * voice.envelope;
        out[2 * i + 1] += right * voice.gainRight * voice.envelope;
        if (!voice.cursor.Advance(*stream, step) || (voice.stopping && voice.envelope <= 0.0f)) {
            voice = Voice{};
            return;
        }
    }
    voice.gainLeft = voice.targetLeft;
    voice.gainRight = voice.targetRight;
}

void Mixer::MixMusic(MusicSlot& slot, float* out, int frames) {
    MusicStream& stream = *slot.stream;
    if (stream.GetState() == MusicStream::Failed) {
        slot = MusicSlot{};
        return;
    }
    if (stream.GetState() == MusicStream::Opening || slot.paused) return;
    const double step = static_cast<double>(stream.SampleRate()) / kMixRate;
    if (!slot.cursor.Prime(stream)) return;
    for (int i = 0; i < frames; ++i) {
        float left, right;
        slot.cursor.Sample(left, right);
        if (slot.volume < slot.target) slot.volume = std::min(slot.target, slot.volume + slot.fadeStep);
        else if (slot.volume > slot.target) slot.volume = std::max(slot.target, slot.volume - slot.fadeStep);
        out[2 * i] += left * slot.volume;
        out[2 * i + 1] += right * slot.volume;
        if (slot.volume <= 0.0f && slot.target <= 0.0f) {
            if (slot.stopAtSilence) {
                slot = MusicSlot{};
                return;
            }
            if (slot.pauseAtSilence) {
                slot.paused = true;
                slot.pauseAtSilence = false;
                return;
            }
        }
        if (!slot.cursor.Advance(stream, step)) {
            slot = MusicSlot{};
            return;
        }
    }
}

void Mixer::Limit(float* out, int frames) {
    // The followed peak jumps up with the signal, so the output never passes the
    // ceiling (no look-ahead, so a sound still starts at its own sample), and falls
    // back slowly, so the gain glides instead of pumping. Voices start and stop on
    // ramps, which keeps even the jump up a smooth one.
    for (int i = 0; i < frames; ++i) {
        float& left = out[2 * i];
        float& right = out[2 * i + 1];
        // NaN fails every compare: it becomes silence here rather than poisoning the peak.
        if (!(left == left)) left = 0.0f;
        if (!(right == right)) right = 0.0f;
        const float peak = std::min(std::max(std::abs(left), std::abs(right)), 1e30f);  // infinity stays a number
        // A wave's peaks come back every half period: holding the followed peak
        // for longer than that keeps the gain still under a steady tone, rather
        // than letting it ripple between the peaks (which would be heard).
        if (peak >= limiterPeak * kLimiterHoldShare) limiterHold = kLimiterHoldFrames;
        if (peak >= limiterPeak) limiterPeak = peak;
        else if (limiterHold > 0) --limiterHold;
        else limiterPeak = std::max(peak, limiterPeak * limiterRelease);
        if (limiterPeak > kLimiterCeiling) {
            const float gain = kLimiterCeiling / limiterPeak;
            left *= gain;
            right *= gain;
        }
    }
}

void Mixer::Mix(float* out, int frames) {
    std::memset(out, 0, static_cast<std::size_t>(frames) * 2 * sizeof(float));
    for (Voice& voice : voices)
        if (voice.active) MixVoice(voice, out, frames);
    if (outgoing.stream) MixMusic(outgoing, out, frames);
    if (music.stream) MixMusic(music, out, frames);
    const float masterStep = (masterTarget - master) / static_cast<float>(frames);
    for (int i = 0; i < frames; ++i) {
        master += masterStep;
        out[2 * i] *= master;
        out[2 * i + 1] *= master;
    }
    master = masterTarget;
    Limit(out, frames);
    for (int i = 0; i < 2 * frames; ++i) {
        // The last guard: a device would wrap a sample outside [-1, 1] around.
        float sample = out[i];
        sample = sample > 1.0f ? 1.0f : sample;
        sample = sample < -1.0f ? -1.0f : sample;
        out[i] = sample == sample ? sample : 0.0f;
    }
}

}  // namespace Quorvane
