#pragma once
// Gamepads through SDL's game-controller API. Includes core and platform only.

#include <array>
#include <string>
#include <vector>

#include <SDL.h>

#include "platform/InputState.h"
#include "platform/VirtualGamepads.h"

namespace Quorvane {

// Up to four pads through SDL's game-controller API, so that its mapping
// database gives every known pad the standard layout. A machine where the
// subsystem cannot start simply has no gamepads.
class SdlGamepads {
public:
    SdlGamepads() = default;
    ~SdlGamepads();
    SdlGamepads(const SdlGamepads&) = delete;
    SdlGamepads& operator=(const SdlGamepads&) = delete;

    void Start();
    // Test-only (kVirtualGamepadsVariable): the script's steps attach and drive
    // SDL virtual joysticks.
    void SetVirtualScript(const std::string& script);
    // Runs the script's steps for this frame number (from 1), before events are polled.
    void RunScript(long frame);
    void HandleEvent(const SDL_Event& event);
    // Copies every slot's state into the input record after the events.
    void Update(InputState& input) const;

private:
    void Open(int deviceIndex);
    void Close(SDL_JoystickID instance);
    void RunStep(const VirtualPadStep& step);

    bool started = false;
    std::array<SDL_GameController*, kMaxGamepads> slots{};
    std::vector<VirtualPadStep> steps;
    std::size_t nextStep = 0;
    std::vector<SDL_Joystick*> virtualPads;  // in connect order; null once disconnected
};

}  // namespace Quorvane
