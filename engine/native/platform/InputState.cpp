/*
 * Keeps the per-window input record. Key and button levels carry a tap latch that holds a press
 * until EndFrame, while wheel and text accumulate until ClearFrameEvents. The file also provides
 * the stick and trigger dead-zone mappings and the single process-wide record.
 */
#include "platform/InputState.h"

#include <algorithm>
#include <cmath>

#include "core/Utf8.h"

namespace Quorvane {
namespace {

// Lists in ascending index order, comma-separated, every entry that is down or was tapped, leaving
// out the hidden index when one is given.
template <std::size_t N>
std::string FormatPressed(const std::array<bool, N>& table, const std::array<bool, N>& tapped,
                          std::optional<std::uint32_t> hidden = std::nullopt) {
    std::string text;
    for (std::size_t i = 0; i < N; ++i) {
        if (!table[i] && !tapped[i]) continue;
        if (hidden && *hidden == i) continue;
        if (!text.empty()) text += ',';
        text += std::to_string(i);
    }
    return text;
}


}  // namespace

void InputState::SetKey(std::uint32_t key, bool down) {
    if (key >= keys.size()) return;
    keys[key] = down;
    // Only a press sets the latch, so a press and release within one frame still reads as down
    // until EndFrame.
    if (down) keysTapped[key] = true;
}

void InputState::SetMouseButton(std::uint32_t button, bool down) {
    if (button >= mouseButtons.size()) return;
    mouseButtons[button] = down;
    if (down) buttonsTapped[button] = true;
}

void InputState::EndFrame() {
    keysTapped.fill(false);
    buttonsTapped.fill(false);
}

void InputState::SetMousePosition(std::int32_t x, std::int32_t y) {
    mouseX = x;
    mouseY = y;
}

void InputState::ReleaseAll() {
    // A window without the focus reports nothing down, latched taps included.
    keys.fill(false);
    mouseButtons.fill(false);
    keysTapped.fill(false);
    buttonsTapped.fill(false);
}

void InputState::AddWheel(float notchesX, float notchesY) {
    // Non-finite notches are dropped, so one bad event cannot poison the frame's sum.
    if (std::isfinite(notchesX)) wheelX += notchesX;
    if (std::isfinite(notchesY)) wheelY += notchesY;
}

void InputState::AddText(std::string_view utf8) {
    // The bytes still free under the cap, 0 once it is reached: with 4090 bytes held, only the
    // part of the new text that Utf8Prefix allows within 6 bytes is kept.
    const std::size_t room = kMaxTextBytes - std::min(text.size(), kMaxTextBytes);
    text.append(utf8.substr(0, Utf8Prefix(utf8, room)));
}

void InputState::ClearFrameEvents() {
    wheelX = 0.0f;
    wheelY = 0.0f;
    text.clear();
}

std::string InputState::FormatPressedKeys() const { return FormatPressed(keys, keysTapped, hiddenKey); }
std::string InputState::FormatPressedButtons() const { return FormatPressed(mouseButtons, buttonsTapped); }

void ApplyStickDeadZone(float rawX, float rawY, float& x, float& y) {
    x = 0.0f;
    y = 0.0f;
    if (!std::isfinite(rawX) || !std::isfinite(rawY)) return;
    const float magnitude = std::sqrt(rawX * rawX + rawY * rawY);
    // Inside the circular dead zone the stick reads 0. Beyond it the length is rescaled so the
    // zone's edge maps to 0 and full deflection to 1, keeping the direction.
    if (magnitude <= kStickDeadZone) return;
    const float scaled = std::min((magnitude - kStickDeadZone) / (1.0f - kStickDeadZone), 1.0f);
    x = std::clamp(rawX / magnitude * scaled, -1.0f, 1.0f);
    y = std::clamp(rawY / magnitude * scaled, -1.0f, 1.0f);
}

float ApplyTriggerDeadZone(float raw) {
    if (!std::isfinite(raw) || raw <= kTriggerDeadZone) return 0.0f;
    return std::min((raw - kTriggerDeadZone) / (1.0f - kTriggerDeadZone), 1.0f);
}

InputState& ProcessInputState() {
    // Constructed on the first call, one for the whole process.
    static InputState state;
    return state;
}

}  // namespace Quorvane
