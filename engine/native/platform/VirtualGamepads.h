#pragma once
// Scripted virtual gamepads for tests, played frame by frame by the window
// backends. Includes core and platform.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/Gamepad.h"

namespace Quorvane {

class InputState;

// Test-only (QUORVANE_TEST_VIRTUAL_GAMEPADS): a script of steps "frame command
// args", separated by ';', that plugs in and drives pads without hardware; see
// README. Every backend reads the same script: the SDL window through SDL's
// virtual joysticks (the real game-controller path), a headless run through
// VirtualGamepads below.
constexpr const char* kVirtualGamepadsVariable = "QUORVANE_TEST_VIRTUAL_GAMEPADS";

enum class VirtualPadCommand { Connect, Disconnect, Press, Release, Axis };

// The axes in SDL's order and names: leftx lefty rightx righty lefttrigger righttrigger.
constexpr std::size_t kVirtualPadAxes = 6;
constexpr std::size_t kLeftTriggerAxis = 4;

struct VirtualPadStep {
    long frame = 0;
    VirtualPadCommand command = VirtualPadCommand::Connect;
    std::size_t pad = 0;  // the pad in connect order, from 0 (not for Connect)
    GamepadButton button = GamepadButton::A;  // Press, Release
    std::size_t axis = 0;                     // Axis
    std::int16_t raw = 0;                     // Axis: the value as a 16-bit axis reports it
};

// The steps in frame order (a stable sort, so one frame's steps keep theirs);
// a step that does not read is skipped.
std::vector<VirtualPadStep> ParseVirtualGamepadScript(std::string_view script);

// A stick's or trigger's 16-bit reading as -1..1 / 0..1, before dead zones.
float AxisFromRaw(std::int16_t raw);

// The script played straight into the input record, with the slot rules of real
// pads (the lowest free slot on connect, a fifth pad not seen, a slot freed on
// disconnect): gamepad play can be tested in a headless run.
class VirtualGamepads {
public:
    explicit VirtualGamepads(std::string_view script) : steps(ParseVirtualGamepadScript(script)) {}
    // Runs the steps of frames up to this one (from 1) and writes every slot.
    void Update(long frame, InputState& input);

private:
    struct Pad {
        bool connected = false;
        std::size_t slot = kMaxGamepads;  // kMaxGamepads: plugged in but not seen
        std::uint32_t buttons = 0;
        std::array<std::int16_t, kVirtualPadAxes> axes{};
    };
    void Run(const VirtualPadStep& step);

    std::vector<VirtualPadStep> steps;
    std::size_t nextStep = 0;
    std::vector<Pad> pads;  // in connect order
};

}  // namespace Quorvane
