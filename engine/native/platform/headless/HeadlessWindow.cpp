/*
 * Provides a window with no OS window behind it. It reports the configured size, discards frames
 * and never asks to close. When the virtual gamepad variable is set, it plays that script into the
 * input on each pump.
 */
#include <cstdlib>
#include <optional>

#include "platform/InputState.h"
#include "platform/VirtualGamepads.h"
#include "platform/Window.h"

namespace Quorvane {
namespace {

class HeadlessWindow final : public Window {
public:
    explicit HeadlessWindow(InputState& input) : input(input) {}
    // The title is ignored, and creation always succeeds.
    bool Create(std::int32_t width, std::int32_t height, const std::string&) override {
        size = {width, height};
        // Test-only: scripted pads, so that gamepad play is tested headless too (README, "Testing gamepads").
        if (const char* script = std::getenv(kVirtualGamepadsVariable); script != nullptr) pads.emplace(script);
        return true;
    }
    bool PumpMessages() override {
        // The counter is bumped before Update, so the first pump plays frame 1.
        if (pads) pads->Update(++framesPumped, input);
        return true;
    }
    ClientSize GetClientSize() const override { return size; }
    void Present(const PixelView&) override {}

private:
    InputState& input;
    ClientSize size;
    std::optional<VirtualGamepads> pads;
    long framesPumped = 0;
};

}  // namespace

std::unique_ptr<Window> CreateHeadlessWindow(InputState& input) { return std::make_unique<HeadlessWindow>(input); }
std::unique_ptr<Window> CreateHeadlessWindow() { return CreateHeadlessWindow(ProcessInputState()); }

}  // namespace Quorvane
