#pragma once
// The hash of the runtime's string-keyed caches. Ground floor.

#include <cstddef>
#include <functional>
#include <string_view>

namespace Quorvane {

// Transparent, so a cache keyed by std::string is searched with a string_view
// and a lookup never builds a temporary string.
struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

}  // namespace Quorvane
