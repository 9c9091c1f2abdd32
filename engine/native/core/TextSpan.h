#pragma once
// A piece of a frame's one text buffer, shared by draw and audio commands. Ground floor.

#include <cstdint>

namespace Quorvane {

// Texts and paths of a frame's commands live in one buffer, so a steady frame
// allocates nothing for them; a command keeps where its text lies.
struct TextSpan {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

}  // namespace Quorvane
