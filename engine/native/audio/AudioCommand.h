#pragma once
// The audio commands a frame carries to the mixer. Includes core and audio only.

#include <cstdint>

#include "core/TextSpan.h"

namespace Quorvane {

// What one line of the "audio" extension asks for.
enum class AudioOp : std::uint8_t {
    Play,          // handle, volume, pan, pitch, loop, path
    Stop,          // handle
    StopAll,       //
    SetVoice,      // handle, volume, pan, pitch
    PlayMusic,     // loop, volume, seconds (fade-in), path
    StopMusic,     // seconds (fade-out)
    PauseMusic,    // seconds (fade-out)
    ResumeMusic,   // seconds (fade-in)
    FadeMusic,     // volume, seconds
    MasterVolume,  // volume
    Preload,       // path: decode into the cache, play nothing
};

struct AudioCommand {
    AudioOp op = AudioOp::Play;
    std::int32_t handle = 0;
    float volume = 1.0f;
    float pan = 0.0f;
    float pitch = 1.0f;
    float seconds = 0.0f;
    bool loop = false;
    TextSpan path;  // absolute and normalised
};

}  // namespace Quorvane
