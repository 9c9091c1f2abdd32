#pragma once
// Cutting UTF-8 text to a byte budget without splitting a character. Ground floor.

#include <cstddef>
#include <string_view>

namespace Quorvane {

// The length of the longest prefix of text, at most limit bytes, that does not
// end inside a UTF-8 sequence (a cut never leaves half a character behind).
inline std::size_t Utf8Prefix(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return end;
}

}  // namespace Quorvane
