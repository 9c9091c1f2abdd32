/*
 * Checks an Ogg Vorbis file's first two headers in its opening bytes before the decoder sees them.
 * Run reads the first page, which must hold only the 30-byte identification packet, and checks
 * that packet's fields. It then gathers the comment packet from the following pages into its own
 * buffer and walks every length and count in it against the bytes present. NeedMore means the head
 * ended inside those pages while wholeFile was false. Every Bad result also sets fault.
 */
#include "audio/OggCheck.h"

#include <cstring>
#include <vector>

namespace Quorvane {
namespace {

// Bits of the page header's type byte: continued packet, first page of the stream, last page.
constexpr std::uint8_t kContinued = 0x01;
constexpr std::uint8_t kFirstPage = 0x02;
constexpr std::uint8_t kLastPage = 0x04;
// The fixed part of an Ogg page header, before its segment table.
constexpr std::size_t kPageHeaderBytes = 27;
constexpr std::size_t kIdentificationBytes = 30;

// Little-endian: bytes 01 00 00 00 give 1.
std::uint32_t ReadU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

struct Page {
    std::uint8_t flags = 0;
    const std::uint8_t* lacing = nullptr;
    std::size_t segments = 0;
    std::size_t data = 0;  // offset of the first segment's bytes
    std::size_t end = 0;   // offset just past the page
};

class Checker {
public:
    Checker(std::span<const std::uint8_t> bytes, bool wholeFile, std::string& fault)
        : bytes(bytes), wholeFile(wholeFile), fault(fault) {}

    OggHeadCheck Run() {
        Page first;
        if (OggHeadCheck read = ReadPage(0, first); read != OggHeadCheck::Ok) return read;
        // stb_vorbis expects the identification header alone on a page of its own.
        if ((first.flags & kFirstPage) == 0 || (first.flags & (kLastPage | kContinued)) != 0 || first.segments != 1 ||
            first.lacing[0] != kIdentificationBytes)
            return Bad("the first Ogg page does not hold a Vorbis identification header");
        // Reading 30 bytes here stays in bounds: the lacing value is 30, and ReadPage confirmed
        // that the page body is present.
        if (OggHeadCheck checked = CheckIdentification(bytes.data() + first.data); checked != OggHeadCheck::Ok) return checked;
        if (OggHeadCheck read = GatherPacket(first.end); read != OggHeadCheck::Ok) return read;
        return CheckComments();
    }

private:
    OggHeadCheck Bad(const char* reason) {
        fault = reason;
        return OggHeadCheck::Bad;
    }
    OggHeadCheck Short() {
        if (!wholeFile) return OggHeadCheck::NeedMore;
        return Bad("the Vorbis headers are truncated");
    }

    // The first test runs before any subtraction so that bytes.size() - at cannot wrap. Later
    // checks compare remaining bytes with what is needed instead of adding to offsets, so nothing
    // overflows.
    OggHeadCheck ReadPage(std::size_t at, Page& page) {
        if (at > bytes.size() || bytes.size() - at < kPageHeaderBytes) return Short();
        const std::uint8_t* header = bytes.data() + at;
        // Byte 4 is the stream structure version, which must be 0.
        if (std::memcmp(header, "OggS", 4) != 0 || header[4] != 0) return Bad("an Ogg page is damaged");
        page.flags = header[5];
        page.segments = header[26];
        // A page without segments would make the decoder reuse the previous page's table.
        if (page.segments == 0) return Bad("an Ogg page is damaged");
        if (bytes.size() - at - kPageHeaderBytes < page.segments) return Short();
        page.lacing = header + kPageHeaderBytes;
        std::size_t length = 0;
        // Each lacing value adds its byte count: 255, 255, 10 makes a 520-byte body. At most 255 ×
        // 255 bytes in all.
        for (std::size_t i = 0; i < page.segments; ++i) length += page.lacing[i];
        page.data = at + kPageHeaderBytes + page.segments;
        if (bytes.size() - page.data < length) return Short();
        page.end = page.data + length;
        return OggHeadCheck::Ok;
    }

    OggHeadCheck CheckIdentification(const std::uint8_t* packet) {
        // Packet type 1, the "vorbis" tag, and a Vorbis version of 0.
        if (packet[0] != 1 || std::memcmp(packet + 1, "vorbis", 6) != 0 || ReadU32(packet + 7) != 0)
            return Bad("not an Ogg Vorbis stream");
        const int channels = packet[11];
        const std::uint32_t rate = ReadU32(packet + 12);
        if (channels != 1 && channels != 2) return Bad("only mono and stereo are supported");
        if (rate < 1000 || rate > 384000) return Bad("the sample rate is out of range");
        // The two block-size exponents share byte 28. Each must lie in 6..13, with small ≤ large.
        // The low bit of byte 29 is the framing flag.
        const int small = packet[28] & 15, large = packet[28] >> 4;
        if (small < 6 || small > 13 || large < 6 || large > 13 || small > large || (packet[29] & 1) == 0)
            return Bad("the Vorbis identification header is damaged");
        return OggHeadCheck::Ok;
    }

    // The comment header, from the start of the second page across the pages that
    // continue it, exactly as the decoder will read it.
    OggHeadCheck GatherPacket(std::size_t at) {
        bool firstOfPacket = true;
        for (;;) {
            Page page;
            if (OggHeadCheck read = ReadPage(at, page); read != OggHeadCheck::Ok) return read;
            // The first page of the packet must not carry the continued flag, and each later page
            // must.
            if (((page.flags & kContinued) != 0) == firstOfPacket)
                return Bad("the Vorbis comment header is split across Ogg pages wrongly");
            firstOfPacket = false;
            std::size_t offset = page.data;
            for (std::size_t i = 0; i < page.segments; ++i) {
                const std::size_t length = page.lacing[i];
                packet.insert(packet.end(), bytes.data() + offset, bytes.data() + offset + length);
                offset += length;
                // A lacing value under 255 ends the packet. A page whose last value is 255 carries
                // the packet on to the next page. For example, lacing 255, 40 across two pages
                // gives 295 bytes.
                if (length < 255) return OggHeadCheck::Ok;
            }
            // If the packet runs past the given bytes, the next ReadPage returns Short: NeedMore
            // or Bad.
            at = page.end;
        }
    }

    OggHeadCheck CheckComments() {
        std::size_t at = 0;
        // take and length compare against packet.size() - at. at never passes the size, so the
        // subtraction cannot wrap.
        const auto take = [&](std::size_t count) {
            if (packet.size() - at < count) return false;
            at += count;
            return true;
        };
        const auto length = [&](std::uint32_t& value) {
            if (packet.size() - at < 4) return false;
            value = ReadU32(packet.data() + at);
            at += 4;
            return true;
        };
        // Packet type 3 with the "vorbis" tag marks the comment header.
        if (packet.size() < 7 || packet[0] != 3 || std::memcmp(packet.data() + 1, "vorbis", 6) != 0)
            return Bad("the Vorbis comment header is missing");
        at = 7;
        std::uint32_t vendor = 0, count = 0;
        if (!length(vendor) || !take(vendor) || !length(count))
            return Bad("the Vorbis comment header claims more bytes than it holds");
        // Each comment takes at least its 4-byte length, so the count is bounded too.
        if (count > (packet.size() - at) / 4) return Bad("the Vorbis comment header claims more comments than it holds");
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t comment = 0;
            if (!length(comment) || !take(comment)) return Bad("the Vorbis comment header claims more bytes than it holds");
        }
        // After the last comment, a framing byte whose low bit must be set.
        if (at >= packet.size() || (packet[at] & 1) == 0) return Bad("the Vorbis comment header is damaged");
        return OggHeadCheck::Ok;
    }

    std::span<const std::uint8_t> bytes;
    bool wholeFile;
    std::string& fault;
    std::vector<std::uint8_t> packet;
};

}  // namespace

OggHeadCheck CheckVorbisHeaders(std::span<const std::uint8_t> head, bool wholeFile, std::string& fault) {
    return Checker(head, wholeFile, fault).Run();
}

}  // namespace Quorvane
