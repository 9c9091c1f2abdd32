/*
 * Parses the test gamepad script into frame-ordered steps and plays them into an InputState.
 * Update runs every step whose frame has come, then rebuilds each gamepad slot from the connected
 * pads, passing their 16-bit axes through AxisFromRaw and the dead zones. Pads are indexed by
 * connect order and keep their index after a disconnect, so later steps always name the same pad.
 */
#include "platform/VirtualGamepads.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

#include "platform/InputState.h"

namespace Quorvane {
namespace {

// Our button order (the C# GamepadButton enum).
constexpr std::string_view kButtonNames[] = {
    "A", "B", "X", "Y", "LeftShoulder", "RightShoulder", "Back", "Start", "Guide", "LeftStick", "RightStick",
    "DPadUp", "DPadDown", "DPadLeft", "DPadRight",
};
// A button's index is its position in this table, so the table must match GamepadButton one to
// one.
static_assert(std::size(kButtonNames) == static_cast<std::size_t>(GamepadButton::Count));

constexpr std::string_view kAxisNames[kVirtualPadAxes] = {"leftx", "lefty", "rightx", "righty", "lefttrigger", "righttrigger"};

bool ReadPad(const std::string& word, std::size_t& pad) {
    char* end = nullptr;
    const long value = std::strtol(word.c_str(), &end, 10);
    // Only a whole non-negative decimal number is a pad index; "1x" or "-1" is not.
    if (end == word.c_str() || *end != '\0' || value < 0) return false;
    pad = static_cast<std::size_t>(value);
    return true;
}

}  // namespace

std::vector<VirtualPadStep> ParseVirtualGamepadScript(std::string_view script) {
    std::vector<VirtualPadStep> steps;
    std::istringstream entries{std::string(script)};
    for (std::string entry; std::getline(entries, entry, ';');) {
        std::istringstream wordStream(entry);
        VirtualPadStep step;
        // An entry without a leading frame number, such as the empty one after a final ';', is
        // skipped.
        if (!(wordStream >> step.frame)) continue;
        std::vector<std::string> w;
        for (std::string word; wordStream >> word;) w.push_back(word);
        if (w.empty()) continue;
        // Connect takes no pad index, and any further words are ignored.
        if (w[0] == "connect") {
            step.command = VirtualPadCommand::Connect;
        } else if (w[0] == "disconnect" && w.size() >= 2 && ReadPad(w[1], step.pad)) {
            step.command = VirtualPadCommand::Disconnect;
        } else if ((w[0] == "press" || w[0] == "release") && w.size() == 3 && ReadPad(w[1], step.pad)) {
            const auto name = std::find(std::begin(kButtonNames), std::end(kButtonNames), w[2]);
            if (name == std::end(kButtonNames)) continue;
            step.command = w[0] == "press" ? VirtualPadCommand::Press : VirtualPadCommand::Release;
            step.button = static_cast<GamepadButton>(name - std::begin(kButtonNames));
        } else if (w[0] == "axis" && w.size() == 4 && ReadPad(w[1], step.pad)) {
            const auto name = std::find(std::begin(kAxisNames), std::end(kAxisNames), w[2]);
            if (name == std::end(kAxisNames)) continue;
            step.command = VirtualPadCommand::Axis;
            step.axis = static_cast<std::size_t>(name - std::begin(kAxisNames));
            const double value = std::clamp(std::atof(w[3].c_str()), -1.0, 1.0);
            // Triggers take 0..1 over the whole axis, sticks -1..1, as a
            // controller's 16-bit axis reports them.
            const bool trigger = step.axis >= kLeftTriggerAxis;
            // For example, leftx 0.5 gives 16383.5, rounded to 16384; leftx -1 gives -32768;
            // lefttrigger -0.3 gives 0. atof reads a non-number as 0.
            const double raw = trigger ? std::max(value, 0.0) * 32767.0 : (value < 0 ? value * 32768.0 : value * 32767.0);
            step.raw = static_cast<std::int16_t>(std::lround(std::clamp(raw, -32768.0, 32767.0)));
        } else {
            continue;
        }
        steps.push_back(step);
    }
    // The sort is stable, so "2 press 0 A; 1 connect; 2 release 0 A" runs the connect at frame 1,
    // then the press before the release at frame 2.
    std::stable_sort(steps.begin(), steps.end(), [](const VirtualPadStep& a, const VirtualPadStep& b) { return a.frame < b.frame; });
    return steps;
}

float AxisFromRaw(std::int16_t raw) {
    // -32768..32767: the negative side has one step more, so divide each side by its own end.
    return raw < 0 ? raw / 32768.0f : raw / 32767.0f;
}

void VirtualGamepads::Run(const VirtualPadStep& step) {
    if (step.command == VirtualPadCommand::Connect) {
        Pad pad;
        pad.connected = true;
        // The new pad takes the lowest slot no connected pad holds; with all slots taken it keeps
        // kMaxGamepads and never reaches the input. For example, pads 0 and 1 take slots 0 and 1;
        // disconnecting pad 0 frees slot 0, and a third connect becomes pad 2 in slot 0.
        for (std::size_t slot = 0; slot < kMaxGamepads; ++slot) {
            const bool taken = std::any_of(pads.begin(), pads.end(), [&](const Pad& p) { return p.connected && p.slot == slot; });
            if (!taken) {
                pad.slot = slot;
                break;
            }
        }
        pads.push_back(pad);
        return;
    }
    // A step naming a pad never connected, or already disconnected, does nothing.
    if (step.pad >= pads.size() || !pads[step.pad].connected) return;
    Pad& pad = pads[step.pad];
    switch (step.command) {
        case VirtualPadCommand::Disconnect:
            // Resetting clears connected and frees the slot, while the pad keeps its place in the
            // vector.
            pad = Pad{};
            break;
        case VirtualPadCommand::Press:
        case VirtualPadCommand::Release: {
            const std::uint32_t bit = 1u << static_cast<std::uint32_t>(step.button);
            pad.buttons = step.command == VirtualPadCommand::Press ? (pad.buttons | bit) : (pad.buttons & ~bit);
            break;
        }
        case VirtualPadCommand::Axis:
            pad.axes[step.axis] = step.raw;
            break;
        case VirtualPadCommand::Connect:
            break;
    }
}

// Steps dated before the first call all run on that call.
void VirtualGamepads::Update(long frame, InputState& input) {
    while (nextStep < steps.size() && steps[nextStep].frame <= frame) Run(steps[nextStep++]);
    // Every slot is cleared first, so a disconnected pad's slot reads as unplugged this frame.
    for (std::size_t index = 0; index < kMaxGamepads; ++index) input.Gamepad(index) = GamepadState{};
    for (const Pad& pad : pads) {
        if (!pad.connected || pad.slot >= kMaxGamepads) continue;
        GamepadState& state = input.Gamepad(pad.slot);
        state.connected = true;
        state.buttons = pad.buttons;
        ApplyStickDeadZone(AxisFromRaw(pad.axes[0]), AxisFromRaw(pad.axes[1]), state.leftX, state.leftY);
        ApplyStickDeadZone(AxisFromRaw(pad.axes[2]), AxisFromRaw(pad.axes[3]), state.rightX, state.rightY);
        state.leftTrigger = ApplyTriggerDeadZone(AxisFromRaw(pad.axes[kLeftTriggerAxis]));
        state.rightTrigger = ApplyTriggerDeadZone(AxisFromRaw(pad.axes[kLeftTriggerAxis + 1]));
    }
}

}  // namespace Quorvane
