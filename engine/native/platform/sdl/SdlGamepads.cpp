#include "platform/sdl/SdlGamepads.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include "core/Log.h"

namespace Quorvane {
namespace {

// Our button order (the C# GamepadButton enum) in SDL's names.
constexpr SDL_GameControllerButton kButtons[] = {
    SDL_CONTROLLER_BUTTON_A,          SDL_CONTROLLER_BUTTON_B,           SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_Y,          SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_BACK,       SDL_CONTROLLER_BUTTON_START,       SDL_CONTROLLER_BUTTON_GUIDE,
    SDL_CONTROLLER_BUTTON_LEFTSTICK,  SDL_CONTROLLER_BUTTON_RIGHTSTICK,  SDL_CONTROLLER_BUTTON_DPAD_UP,
    SDL_CONTROLLER_BUTTON_DPAD_DOWN,  SDL_CONTROLLER_BUTTON_DPAD_LEFT,   SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
};
static_assert(std::size(kButtons) == static_cast<std::size_t>(GamepadButton::Count));

float Axis(SDL_GameController* pad, SDL_GameControllerAxis axis) {
    return AxisFromRaw(SDL_GameControllerGetAxis(pad, axis));
}

}  // namespace

SdlGamepads::~SdlGamepads() {
    for (SDL_GameController*& pad : slots) {
        if (pad != nullptr) SDL_GameControllerClose(pad);
        pad = nullptr;
    }
    for (std::size_t i = 0; i < virtualPads.size(); ++i) {
        if (virtualPads[i] == nullptr) continue;
        const SDL_JoystickID instance = SDL_JoystickInstanceID(virtualPads[i]);
        SDL_JoystickClose(virtualPads[i]);
        for (int device = 0; device < SDL_NumJoysticks(); ++device) {
            if (SDL_JoystickGetDeviceInstanceID(device) == instance) SDL_JoystickDetachVirtual(device);
        }
    }
    if (started) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

void SdlGamepads::Start() {
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        LogInfo(std::string("Gamepads are not available: ") + SDL_GetError());
        return;
    }
    started = true;
}

void SdlGamepads::SetVirtualScript(const std::string& script) {
    steps = ParseVirtualGamepadScript(script);
    // A window in the background still has to see the scripted pads.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
}

void SdlGamepads::RunScript(long frame) {
    while (nextStep < steps.size() && steps[nextStep].frame <= frame) RunStep(steps[nextStep++]);
}

void SdlGamepads::RunStep(const VirtualPadStep& step) {
    if (!started) return;
    SDL_Joystick* joystick = step.pad < virtualPads.size() ? virtualPads[step.pad] : nullptr;
    switch (step.command) {
        case VirtualPadCommand::Connect: {
            SDL_VirtualJoystickDesc desc{};
            desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
            desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
            desc.naxes = SDL_CONTROLLER_AXIS_MAX;
            desc.nbuttons = SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1;
            desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
            desc.button_mask = (1u << (SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1)) - 1;
            desc.name = "Quorvane virtual pad";
            const int device = SDL_JoystickAttachVirtualEx(&desc);
            SDL_Joystick* attached = device < 0 ? nullptr : SDL_JoystickOpen(device);
            if (attached == nullptr) LogWarn(std::string("Could not attach a virtual gamepad: ") + SDL_GetError());
            if (attached != nullptr) {
                // Triggers rest at the low end of their axis.
                SDL_JoystickSetVirtualAxis(attached, SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_JOYSTICK_AXIS_MIN);
                SDL_JoystickSetVirtualAxis(attached, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, SDL_JOYSTICK_AXIS_MIN);
            }
            virtualPads.push_back(attached);
            break;
        }
        case VirtualPadCommand::Disconnect:
            if (joystick != nullptr) {
                const SDL_JoystickID instance = SDL_JoystickInstanceID(joystick);
                SDL_JoystickClose(joystick);
                virtualPads[step.pad] = nullptr;
                for (int device = 0; device < SDL_NumJoysticks(); ++device) {
                    if (SDL_JoystickGetDeviceInstanceID(device) == instance) SDL_JoystickDetachVirtual(device);
                }
            }
            break;
        case VirtualPadCommand::Press:
        case VirtualPadCommand::Release:
            if (joystick != nullptr) {
                SDL_JoystickSetVirtualButton(joystick, kButtons[static_cast<std::size_t>(step.button)],
                                             step.command == VirtualPadCommand::Press ? 1 : 0);
            }
            break;
        case VirtualPadCommand::Axis:
            if (joystick != nullptr) {
                // The controller reads a trigger's joystick axis over its whole
                // range as 0..32767.
                const bool trigger = step.axis >= kLeftTriggerAxis;
                const long raw = trigger ? std::lround(-32768.0 + step.raw * (65535.0 / 32767.0)) : step.raw;
                SDL_JoystickSetVirtualAxis(joystick, static_cast<int>(step.axis), static_cast<Sint16>(std::clamp(raw, -32768L, 32767L)));
            }
            break;
    }
}

void SdlGamepads::Open(int deviceIndex) {
    const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    for (SDL_GameController* pad : slots) {
        if (pad != nullptr && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad)) == instance) return;
    }
    const auto freeSlot = std::find(slots.begin(), slots.end(), nullptr);
    if (freeSlot == slots.end()) return;  // a fifth pad is not seen
    SDL_GameController* pad = SDL_GameControllerOpen(deviceIndex);
    if (pad == nullptr) {
        LogWarn(std::string("Could not open a gamepad: ") + SDL_GetError());
        return;
    }
    *freeSlot = pad;
}

void SdlGamepads::Close(SDL_JoystickID instance) {
    for (SDL_GameController*& pad : slots) {
        if (pad == nullptr || SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad)) != instance) continue;
        SDL_GameControllerClose(pad);
        pad = nullptr;
    }
}

void SdlGamepads::HandleEvent(const SDL_Event& event) {
    if (!started) return;
    if (event.type == SDL_CONTROLLERDEVICEADDED) Open(event.cdevice.which);
    if (event.type == SDL_CONTROLLERDEVICEREMOVED) Close(event.cdevice.which);
}

void SdlGamepads::Update(InputState& input) const {
    for (std::size_t index = 0; index < kMaxGamepads; ++index) {
        GamepadState& state = input.Gamepad(index);
        state = GamepadState{};
        SDL_GameController* pad = slots[index];
        if (pad == nullptr) continue;
        state.connected = true;
        for (std::size_t b = 0; b < std::size(kButtons); ++b) {
            state.SetButton(static_cast<GamepadButton>(b), SDL_GameControllerGetButton(pad, kButtons[b]) != 0);
        }
        ApplyStickDeadZone(Axis(pad, SDL_CONTROLLER_AXIS_LEFTX), Axis(pad, SDL_CONTROLLER_AXIS_LEFTY), state.leftX, state.leftY);
        ApplyStickDeadZone(Axis(pad, SDL_CONTROLLER_AXIS_RIGHTX), Axis(pad, SDL_CONTROLLER_AXIS_RIGHTY), state.rightX, state.rightY);
        state.leftTrigger = ApplyTriggerDeadZone(Axis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
        state.rightTrigger = ApplyTriggerDeadZone(Axis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    }
}

}  // namespace Quorvane
