#pragma once
// Keys by name, as project.json and the overlay write them (Windows virtual-key
// codes underneath, as everywhere above the platform seam). Includes core only.

#include <cstdint>
#include <optional>
#include <string_view>

namespace Quorvane {

// "F1".."F24" (any case) or a virtual-key code 1-255 as digits; "none" or ""
// disables (key empty). False, and key untouched, when the text names no key.
bool ParseOverlayKey(std::string_view text, std::optional<std::uint32_t>& key);
// "F3", or "key N" for a code without a name: for the panel's title.
void OverlayKeyName(std::uint32_t key, char (&out)[16]);

}  // namespace Quorvane
