#pragma once
// Checks of an Ogg Vorbis file's first headers before the decoder reads them.
// Includes nothing but the standard library (audio room).

#include <cstdint>
#include <span>
#include <string>

namespace Quorvane {

// The first two headers of an Ogg Vorbis stream (identification and comment),
// checked before stb_vorbis reads them: it trusts the comment header's counts and
// lengths, allocates what they claim, and on a failed allocation frees entries it
// never filled. Every count and length here must fit inside the packet that holds it.
enum class OggHeadCheck {
    Ok,        // both headers are whole and consistent
    Bad,       // fault says what is wrong
    NeedMore,  // the comment header goes on past the bytes given (only when !wholeFile)
};
// head is the start of the file; wholeFile says whether it is all of it.
OggHeadCheck CheckVorbisHeaders(std::span<const std::uint8_t> head, bool wholeFile, std::string& fault);

}  // namespace Quorvane
