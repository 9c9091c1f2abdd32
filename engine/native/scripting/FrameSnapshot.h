#pragma once
// One frame of what the script host sent: the renderer's draw list plus audio,
// window requests, colliders and the host's figures. Includes core, audio and render.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/AudioCommand.h"
#include "render/DrawList.h"

namespace Quorvane {

struct ColliderCommand {
    std::int32_t id = 0;
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

// Window changes a host asked for this frame ("input" extension); unset: no change.
struct WindowRequests {
    std::optional<std::string> title;
    std::optional<bool> fullscreen;
    std::optional<bool> cursorVisible;
    std::optional<bool> fullscreenToggle;
};

// One frame of script output. The lists are emptied each frame; the camera is kept.
// The draw list is what the renderer takes; the rest is for the mixer, the
// window and the runtime's own figures. The audio commands' paths lie in the
// draw list's text buffer too.
struct FrameSnapshot : DrawList {
    std::vector<ColliderCommand> colliders;
    std::vector<AudioCommand> audio;  // "audio" extension, applied when the frame is rendered
    WindowRequests window;
    std::int64_t hostAllocatedBytes = -1;  // XSTATS of this frame; -1 when none came
    // Advanced whenever the lists are emptied: TextSpans made before it are stale.
    std::uint64_t generation = 1;

    // clear() keeps the capacity, so a steady frame allocates nothing.
    void ClearLists() {
        DrawList::ClearLists();
        colliders.clear();
        audio.clear();
        window = {};
        hostAllocatedBytes = -1;
        ++generation;
    }
};

}  // namespace Quorvane
