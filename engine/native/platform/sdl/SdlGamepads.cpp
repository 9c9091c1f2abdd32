/*
 * Keeps up to kMaxGamepads SDL game controllers in fixed slots, opened on device-added events and
 * closed on removal, and each frame copies their buttons, sticks and triggers, after dead zones,
 * into the input record. A test script is parsed by SetVirtualScript into frame-sorted steps and
 * replayed by RunScript before events are polled. Those steps attach, drive and detach SDL virtual
 * joysticks, which then come in through the same device events as real pads. Start must succeed
 * before events or steps have any effect. The destructor closes the open controllers, detaches any
 * virtual pads still attached and quits the subsystem.
 */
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
// Update casts a kButtons position straight to GamepadButton, so both must list the same count in
// the same order.
static_assert(std::size(kButtons) == static_cast<std::size_t>(GamepadButton::Count));

// Parallel to kButtons entry for entry: a script's button word is found here, and its position
// picks the SDL button.
constexpr std::string_view kButtonNames[] = {
    "A", "B", "X", "Y", "LeftShoulder", "RightShoulder", "Back", "Start", "Guide", "LeftStick", "RightStick",
    "DPadUp", "DPadDown", "DPadLeft", "DPadRight",
};

float Axis(SDL_GameController* pad, SDL_GameControllerAxis axis) {
    // -32768..32767: the negative side has one step more, so divide each side by its own end.
    const Sint16 raw = SDL_GameControllerGetAxis(pad, axis);
    // Worked ends: -32768 gives -1.0, 32767 gives 1.0, and 0 stays 0.
    return raw < 0 ? raw / 32768.0f : raw / 32767.0f;
}

}  // namespace

// Controllers go first, then virtual joysticks; each joystick is closed by handle and detached
// through the device index that currently carries its instance id.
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
    // Only a successful Start added a reference to the subsystem, so only then is one given back.
    if (started) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

// On failure started stays false: HandleEvent and RunStep do nothing, and Update reports every
// slot as disconnected.
void SdlGamepads::Start() {
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        LogInfo(std::string("Gamepads are not available: ") + SDL_GetError());
        return;
    }
    started = true;
}

// Example: "10 connect; 12 press 0 A" gives steps {10: connect} and {12: press 0 A}. An entry
// without a leading number or without a command is dropped, so every stored step has at least one
// word.
void SdlGamepads::SetVirtualScript(const std::string& script) {
    std::istringstream entries(script);
    for (std::string entry; std::getline(entries, entry, ';');) {
        std::istringstream words(entry);
        Step step;
        if (!(words >> step.frame)) continue;
        for (std::string word; words >> word;) step.words.push_back(word);
        if (!step.words.empty()) steps.push_back(std::move(step));
    }
    // The stable sort keeps steps of the same frame in script order.
    std::stable_sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return a.frame < b.frame; });
    // A window in the background still has to see the scripted pads.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
}

// Each step runs once, when the frame reaches it; a frame that jumps ahead runs every skipped step
// in order.
void SdlGamepads::RunScript(long frame) {
    while (nextStep < steps.size() && steps[nextStep].frame <= frame) RunStep(steps[nextStep++]);
}

void SdlGamepads::RunStep(const Step& step) {
    if (!started) return;
    const std::vector<std::string>& w = step.words;
    // Maps a pad word to a connected virtual joystick. A non-number reads as 0, a negative number
    // wraps to a huge index, and an index that is out of range or disconnected gives null.
    const auto pad = [&](std::size_t at) -> SDL_Joystick* {
        if (w.size() <= at) return nullptr;
        const std::size_t index = static_cast<std::size_t>(std::atoi(w[at].c_str()));
        return index < virtualPads.size() ? virtualPads[index] : nullptr;
    };
    if (w[0] == "connect") {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1;
        // Every one of the 6 axes and 15 buttons is marked present: masks 0x3F and 0x7FFF.
        desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
        desc.button_mask = (1u << (SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1)) - 1;
        desc.name = "Quorvane virtual pad";
        const int device = SDL_JoystickAttachVirtualEx(&desc);
        SDL_Joystick* joystick = device < 0 ? nullptr : SDL_JoystickOpen(device);
        if (joystick == nullptr) LogWarn(std::string("Could not attach a virtual gamepad: ") + SDL_GetError());
        if (joystick != nullptr) {
            // Triggers rest at the low end of their axis.
            SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_JOYSTICK_AXIS_MIN);
            SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, SDL_JOYSTICK_AXIS_MIN);
        }
        // Pushed even when null, so a pad's script index stays its position in connect order.
        virtualPads.push_back(joystick);
    } else if (w[0] == "disconnect") {
        if (SDL_Joystick* joystick = pad(1)) {
            const SDL_JoystickID instance = SDL_JoystickInstanceID(joystick);
            SDL_JoystickClose(joystick);
            // pad(1) has already checked this index, so it can be reused to clear the slot.
            virtualPads[static_cast<std::size_t>(std::atoi(w[1].c_str()))] = nullptr;
            for (int device = 0; device < SDL_NumJoysticks(); ++device) {
                if (SDL_JoystickGetDeviceInstanceID(device) == instance) SDL_JoystickDetachVirtual(device);
            }
        }
    } else if ((w[0] == "press" || w[0] == "release") && w.size() == 3) {
        SDL_Joystick* joystick = pad(1);
        const auto name = std::find(std::begin(kButtonNames), std::end(kButtonNames), w[2]);
        if (joystick != nullptr && name != std::end(kButtonNames)) {
            SDL_JoystickSetVirtualButton(joystick, kButtons[name - std::begin(kButtonNames)], w[0] == "press" ? 1 : 0);
        }
    } else if (w[0] == "axis" && w.size() == 4) {
        SDL_Joystick* joystick = pad(1);
        const SDL_GameControllerAxis axis = SDL_GameControllerGetAxisFromString(w[2].c_str());
        // A value that is not a number reads as 0; anything outside -1..1 is clamped first.
        const double value = std::clamp(std::atof(w[3].c_str()), -1.0, 1.0);
        if (joystick != nullptr && axis != SDL_CONTROLLER_AXIS_INVALID) {
            const bool trigger = axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
            // Triggers take 0..1 over the whole axis; sticks -1..1.
            const double raw = trigger ? -32768.0 + value * 65535.0 : (value < 0 ? value * 32768.0 : value * 32767.0);
            SDL_JoystickSetVirtualAxis(joystick, axis, static_cast<Sint16>(std::lround(std::clamp(raw, -32768.0, 32767.0))));
        }
    }
}

// A device whose instance already sits in a slot is skipped, so a repeated add opens nothing
// twice; otherwise the lowest empty slot takes the pad.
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

// Removal events carry an instance id rather than a device index; ids that no slot holds are
// ignored.
void SdlGamepads::Close(SDL_JoystickID instance) {
    for (SDL_GameController*& pad : slots) {
        if (pad == nullptr || SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad)) != instance) continue;
        SDL_GameControllerClose(pad);
        pad = nullptr;
    }
}

void SdlGamepads::HandleEvent(const SDL_Event& event) {
    if (!started) return;
    // For an added device, which is the device index; for a removed one it is the instance id,
    // matching Open and Close.
    if (event.type == SDL_CONTROLLERDEVICEADDED) Open(event.cdevice.which);
    if (event.type == SDL_CONTROLLERDEVICEREMOVED) Close(event.cdevice.which);
}

void SdlGamepads::Update(InputState& input) const {
    for (std::size_t index = 0; index < kMaxGamepads; ++index) {
        GamepadState& state = input.Gamepad(index);
        // Resetting every slot first means an emptied slot reads as disconnected with nothing
        // held; a slot's position is the gamepad index the game sees.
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
