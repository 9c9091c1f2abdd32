/*
 * Converts overlay key names to and from virtual-key codes: F1 to F24 map to 0x70..0x87, and other
 * codes are plain numbers.
 */
#include "platform/KeyNames.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <system_error>

namespace Quorvane {

bool ParseOverlayKey(std::string_view text, std::optional<std::uint32_t>& key) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    const auto equals = [&](std::string_view word) {
        return text.size() == word.size() && std::equal(text.begin(), text.end(), word.begin(),
                                                        [&](char a, char b) { return lower(a) == b; });
    };
    if (text.empty() || equals("none")) {
        key.reset();
        return true;
    }
    unsigned number = 0;
    // A lone "f" is no function key; it then fails as a number below. "F3" parses as 3 and becomes
    // 0x70+3-1 = 0x72.
    const bool function = lower(text[0]) == 'f' && text.size() > 1;
    const char* begin = text.data() + (function ? 1 : 0);
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(begin, end, number);
    // from_chars takes no sign or spaces and reports overflow, and the whole text must be
    // consumed, so "F3x" or " 65" is refused with key untouched.
    if (result.ec != std::errc{} || result.ptr != end) return false;
    if (function ? number < 1 || number > 24 : number < 1 || number > 255) return false;
    key = function ? 0x70u + number - 1 : number;
    return true;
}

void OverlayKeyName(std::uint32_t key, char (&out)[16]) {
    // The inverse of the parse: 0x72 is written as "F3", and 200 as "key 200".
    const bool function = key >= 0x70 && key <= 0x87;
    const char* prefix = function ? "F" : "key ";
    const std::size_t length = std::strlen(prefix);
    std::memcpy(out, prefix, length);
    // At most ten digits after "key ": the buffer always holds the name and its end.
    const auto result = std::to_chars(out + length, out + sizeof out - 1, function ? key - 0x70 + 1 : key);
    *result.ptr = '\0';
}

}  // namespace Quorvane
