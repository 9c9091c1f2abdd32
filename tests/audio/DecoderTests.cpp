/*
 * Tests the sound decoders: DecodeSound on in-memory WAV and Ogg Vorbis bytes, LoadSoundFile on
 * paths, and OpenStream for reading piece by piece. WAV fixtures come from MakeWav and Sine; Ogg
 * fixtures are the test beep, patched by helpers that find the Vorbis comment fields, write
 * little-endian 32-bit values and recompute the page checksum, so the damage reaches the header
 * checks instead of failing the page check. Tests cover accuracy per sample format, the exact
 * reason for each refusal, truncated and altered files staying within their buffer, size limits
 * judged before allocation, and files that are not regular.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

#include "audio/AudioTestData.h"
#include "audio/Sound.h"
#include "support/TempDir.h"

using namespace Quorvane;
using namespace QuorvaneTest;

namespace {

// One WAV layout to decode, with the largest error its sample format may introduce.
struct Variant {
    const char* name;
    WavLayout layout;
    double tolerance;  // the format's quantisation
};

// Decodes from a buffer of exactly the file's size, so a read past its end is a read
// outside the allocation (which the sanitizer build reports).
bool DecodeExact(const std::vector<std::uint8_t>& bytes, SoundData& sound, std::string& fault) {
    // The copy is exactly bytes.size() long (one byte is allocated for an empty input, but the
    // span passed on still has length zero), so the decoder gets no slack past the file's end.
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[bytes.size() ? bytes.size() : 1]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    const DecodeResult result = DecodeSound(std::span<const std::uint8_t>(exact.get(), bytes.size()), sound);
    // fault is set from the result's reason whether or not decoding succeeded.
    fault = result.reason;
    return static_cast<bool>(result);
}

// A refused file gives no samples and says why.
std::string RefusalOf(const std::vector<std::uint8_t>& bytes) {
    SoundData sound;
    std::string fault;
    EXPECT_FALSE(DecodeExact(bytes, sound, fault));
    EXPECT_TRUE(sound.samples.empty());
    return fault;
}

}  // namespace

// Each variant decodes a 300-frame 440 Hz sine at amplitude 0.9 and must return the same channel
// count, rate and frame count, with every sample within the format's tolerance; for 16-bit that is
// 1/16000, about two steps of 1/32768.
TEST(WavDecoder, DecodesEveryVariantItSupports) {
    const Variant variants[] = {
        {"8-bit mono 8 kHz", {.channels = 1, .rate = 8000, .bits = 8}, 1.0 / 50},
        {"16-bit mono 44.1 kHz", {.channels = 1, .rate = 44100, .bits = 16}, 1.0 / 16000},
        {"16-bit stereo 48 kHz", {.channels = 2, .rate = 48000, .bits = 16}, 1.0 / 16000},
        {"24-bit stereo 22.05 kHz", {.channels = 2, .rate = 22050, .bits = 24}, 1e-6},
        {"32-bit integer mono", {.channels = 1, .rate = 96000, .bits = 32}, 1e-6},
        {"32-bit float stereo", {.tag = 3, .channels = 2, .rate = 48000, .bits = 32}, 1e-7},
        {"64-bit float mono", {.tag = 3, .channels = 1, .rate = 32000, .bits = 64}, 1e-7},
        {"extensible 16-bit", {.tag = 0xFFFE, .channels = 2, .rate = 44100, .bits = 16, .subTag = 1}, 1.0 / 16000},
        {"extensible float", {.tag = 0xFFFE, .channels = 1, .rate = 44100, .bits = 32, .subTag = 3}, 1e-7},
        {"odd-sized chunk before data", {.channels = 1, .rate = 11025, .bits = 16, .extraChunk = true}, 1.0 / 16000},
    };
    for (const Variant& variant : variants) {
        SCOPED_TRACE(variant.name);
        const int frames = 300;
        const std::vector<double> source = Sine(440.0, static_cast<int>(variant.layout.rate), frames, variant.layout.channels, 0.9);
        SoundData sound;
        std::string fault;
        ASSERT_TRUE(DecodeExact(MakeWav(variant.layout, source), sound, fault)) << fault;
        EXPECT_EQ(sound.channels, variant.layout.channels);
        EXPECT_EQ(sound.sampleRate, static_cast<int>(variant.layout.rate));
        ASSERT_EQ(sound.Frames(), static_cast<std::size_t>(frames));
        double worst = 0.0;
        for (std::size_t i = 0; i < source.size(); ++i) worst = std::max(worst, std::abs(sound.samples[i] - source[i]));
        EXPECT_LE(worst, variant.tolerance);
    }
}

// The asserted values match (v - 128) / 128 for unsigned 8-bit samples: 0 gives -1, 128 gives 0,
// and 255 gives 127/128 ≈ 0.992, hence NEAR with a margin of 1/128 for the last.
TEST(WavDecoder, EightBitSilenceAndExtremesMapOntoTheFloatRange) {
    std::vector<std::uint8_t> wav = MakeWav({.channels = 1, .rate = 8000, .bits = 8}, {0.0, 0.0, 0.0});
    // The three sample bytes are taken as the file's last three, where MakeWav places the data.
    const std::size_t data = wav.size() - 3;
    wav[data] = 0;
    wav[data + 1] = 128;
    wav[data + 2] = 255;
    SoundData sound;
    std::string fault;
    ASSERT_TRUE(DecodeExact(wav, sound, fault)) << fault;
    EXPECT_FLOAT_EQ(sound.samples[0], -1.0f);
    EXPECT_FLOAT_EQ(sound.samples[1], 0.0f);
    EXPECT_NEAR(sound.samples[2], 1.0f, 1.0f / 128);
}

TEST(WavDecoder, BadHeadersAreRefusedWithAReason) {
    const std::vector<double> one = Sine(440, 8000, 64);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* fault;
    };
    std::vector<std::uint8_t> notRiff = MakeWav({}, one);
    notRiff[0] = 'X';
    std::vector<std::uint8_t> truncatedFormat = MakeWav({}, one);
    // Ends the file inside its fmt chunk.
    truncatedFormat.resize(28);
    std::vector<std::uint8_t> hugeChunk = MakeWav({.extraChunk = true}, one);
    // Bytes 40 to 43 hold the extra chunk's size; with all four at 0xFF the expected result is
    // that no data chunk is found, not an allocation or a read past the buffer.
    hugeChunk[40] = hugeChunk[41] = hugeChunk[42] = 0xFF;  // the LIST chunk claims 4 GiB
    hugeChunk[43] = 0xFF;
    // The 12-bit case sets blockAlign 2 so that only the bit depth is at fault, and "empty" shows
    // that zero bytes get the same reason as a file that is not RIFF.
    const Case cases[] = {
        {"empty", {}, "not a WAV or Ogg Vorbis file"},
        {"not RIFF", notRiff, "not a WAV or Ogg Vorbis file"},
        {"fmt cut short", truncatedFormat, "the fmt chunk is truncated"},
        {"data claims more than the file", MakeWav({.claimedDataBytes = 1000000}, one), "the data chunk runs past the end of the file"},
        {"data claims 4 GiB", MakeWav({.claimedDataBytes = 0xFFFFFFFF}, one), "the data chunk runs past the end of the file"},
        {"block align lies", MakeWav({.blockAlign = 3}, one), "the block size does not match the format"},
        {"three channels", MakeWav({.channels = 3}, Sine(440, 8000, 64, 3)), "only mono and stereo are supported"},
        {"12 bits", MakeWav({.bits = 12, .blockAlign = 2}, one), "unsupported bits per sample"},
        {"ADPCM", MakeWav({.tag = 2}, one), "unsupported sample encoding (not PCM or float)"},
        {"rate 0", MakeWav({.rate = 0}, one), "the sample rate is out of range"},
        {"a chunk that claims 4 GiB", hugeChunk, "no data chunk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RefusalOf(c.bytes), c.fault);
    }
}

// Every strict prefix of a 24-bit stereo file with an extra chunk, from 0 bytes up to one short of
// the whole, must be refused with a reason: cutting even the last sample byte leaves the data
// chunk claiming more than the file holds.
TEST(WavDecoder, EveryTruncationOfAFileIsRefusedOrDecodedWithinIt) {
    const std::vector<std::uint8_t> wav = MakeWav({.channels = 2, .bits = 24, .extraChunk = true}, Sine(440, 48000, 40, 2));
    for (std::size_t size = 0; size < wav.size(); ++size) {
        SoundData sound;
        std::string fault;
        const std::vector<std::uint8_t> cut(wav.begin(), wav.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_FALSE(DecodeExact(cut, sound, fault)) << size;
        EXPECT_FALSE(fault.empty());
    }
}

// Sets each of the first 80 bytes in turn to 0, 1, 0x7F and 0xFF, 320 files in all; each must be
// refused with a reason or decode to no more samples than the file has bytes, since every sample
// takes at least one byte.
TEST(WavDecoder, AnyHeaderByteSetToAnyExtremeStaysWithinTheBuffer) {
    const std::vector<std::uint8_t> wav = MakeWav({.tag = 0xFFFE, .channels = 2, .bits = 24, .subTag = 1, .extraChunk = true},
                                                  Sine(440, 48000, 20, 2));
    for (std::size_t at = 0; at < 80; ++at) {
        for (std::uint8_t value : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{0x7F}, std::uint8_t{0xFF}}) {
            std::vector<std::uint8_t> bent = wav;
            bent[at] = value;
            SoundData sound;
            std::string fault;
            if (DecodeExact(bent, sound, fault)) {
                EXPECT_LE(sound.samples.size(), bent.size()) << at;  // a sample takes a byte at least
            } else {
                EXPECT_FALSE(fault.empty());
            }
        }
    }
}

TEST(VorbisDecoder, DecodesTheTestBeep) {
    const std::filesystem::path path = std::filesystem::path(QUORVANE_SOURCE_DIR) / "tests/e2e/AudioGame/assets/beep.ogg";
    SoundData sound;
    const DecodeResult result = LoadSoundFile(path.string(), sound);
    ASSERT_TRUE(result) << result.reason;
    EXPECT_EQ(sound.channels, 1);
    EXPECT_EQ(sound.sampleRate, 44100);
    // 0.1 s of mono audio at 44,100 Hz is 4410 frames; the decoded count may differ by up to 2.
    EXPECT_NEAR(static_cast<double>(sound.Frames()), 4410.0, 2.0);
    std::vector<float> stereo;
    // Each mono sample is duplicated into a pair, giving the interleaved stereo form the captures
    // use with MeasureFrequency.
    for (float s : sound.samples) stereo.insert(stereo.end(), {s, s});
    EXPECT_NEAR(MeasureFrequency(stereo, 0, 200, 4000, 44100), 440.0, 2.0);
}

TEST(VorbisDecoder, GarbageAfterTheOggMarkIsRefused) {
    // The Ogg capture pattern followed by 196 bytes of filler must fail as a damaged page instead
    // of being read as Vorbis.
    std::vector<std::uint8_t> bytes = {'O', 'g', 'g', 'S'};
    bytes.resize(200, 0x5A);
    SoundData sound;
    std::string fault;
    EXPECT_FALSE(DecodeExact(bytes, sound, fault));
    EXPECT_EQ(fault, "an Ogg page is damaged");
}

TEST(StreamDecoder, ReadsWavAndOggInPiecesAndRewinds) {
    for (const char* name : {"beep.wav", "beep.ogg"}) {
        SCOPED_TRACE(name);
        const std::string path = (std::filesystem::path(QUORVANE_SOURCE_DIR) / "tests/e2e/AudioGame/assets" / name).string();
        std::string fault;
        std::unique_ptr<StreamDecoder> stream = OpenStream(path, fault);
        ASSERT_NE(stream, nullptr) << fault;
        EXPECT_EQ(stream->Channels(), 1);
        EXPECT_EQ(stream->SampleRate(), 44100);
        float block[1000];
        std::size_t total = 0;
        int got;
        while ((got = stream->Read(block, 1000)) > 0) total += static_cast<std::size_t>(got);
        EXPECT_NEAR(static_cast<double>(total), 4410.0, 2.0);
        ASSERT_TRUE(stream->Rewind());
        EXPECT_GT(stream->Read(block, 1000), 0);
    }
    std::string fault;
    // A missing path gives no stream and the same reason LoadSoundFile gives.
    EXPECT_EQ(OpenStream("/nonexistent/music.ogg", fault), nullptr);
    EXPECT_EQ(fault, "it does not exist");
}

namespace {

// Reads the whole file; a file that cannot be opened gives an empty vector.
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(file)), {});
}

std::vector<std::uint8_t> TestBeepOgg() {
    return ReadBytes(std::filesystem::path(QUORVANE_SOURCE_DIR) / "tests/e2e/AudioGame/assets/beep.ogg");
}

// Writes value little-endian into bytes at to at + 3; the caller keeps that range inside the
// buffer.
void PutU32At(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Where the comment header's fields sit in an Ogg Vorbis file.
struct CommentFields {
    // Byte offsets in the file of the vendor length, the comment count and the first comment's
    // length.
    std::size_t vendorLength = 0, count = 0, firstLength = 0;
};
// Locates the comment header by its packet type 3 followed by "vorbis", reads the 4-byte
// little-endian vendor length right after it, and steps over the vendor string to the count; the
// first comment's length follows the count's 4 bytes.
CommentFields FindComments(const std::vector<std::uint8_t>& bytes) {
    const std::uint8_t mark[] = {3, 'v', 'o', 'r', 'b', 'i', 's'};
    const auto at = std::search(bytes.begin(), bytes.end(), std::begin(mark), std::end(mark)) - bytes.begin();
    CommentFields fields;
    fields.vendorLength = static_cast<std::size_t>(at) + 7;
    const std::uint32_t vendor = bytes[fields.vendorLength] | (bytes[fields.vendorLength + 1] << 8) |
                                 (bytes[fields.vendorLength + 2] << 16) | (static_cast<std::uint32_t>(bytes[fields.vendorLength + 3]) << 24);
    fields.count = fields.vendorLength + 4 + vendor;
    fields.firstLength = fields.count + 4;
    return fields;
}

// The Ogg page checksum (polynomial 0x04C11DB7, not reflected), over the page
// with its own checksum field zeroed.
void FixPageChecksum(std::vector<std::uint8_t>& bytes, std::size_t page) {
    // Sums the segment table (its count at byte 26, lengths from byte 27) to find the page's end,
    // zeroes the checksum at bytes 22 to 25, runs a most-significant-bit-first CRC starting from 0
    // over the page, and stores it back; it must follow any change to the page, or the page fails
    // its check.
    std::size_t end = page + 27 + bytes[page + 26];
    for (std::size_t i = 0; i < bytes[page + 26]; ++i) end += bytes[page + 27 + i];
    PutU32At(bytes, page + 22, 0);
    std::uint32_t crc = 0;
    for (std::size_t i = page; i < end; ++i) {
        crc ^= static_cast<std::uint32_t>(bytes[i]) << 24;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    PutU32At(bytes, page + 22, crc);
}

// The beep (whose encoder wrote no comments) with one comment, "A=b": the
// comment header is the first packet of the second page.
std::vector<std::uint8_t> WithOneComment(std::vector<std::uint8_t> bytes) {
    // Inserts a 3-byte length and "A=b" right after the count field, sets the count to 1, and adds
    // the 7 inserted bytes to the second page's first lacing value so that the page still matches
    // its packet, then recomputes that page's checksum.
    const CommentFields fields = FindComments(bytes);
    const std::size_t secondPage = 58;  // 27 + 1 + the 30-byte identification header
    const std::uint8_t comment[] = {3, 0, 0, 0, 'A', '=', 'b'};
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(fields.count) + 4, std::begin(comment), std::end(comment));
    PutU32At(bytes, fields.count, 1);
    bytes[secondPage + 27] = static_cast<std::uint8_t>(bytes[secondPage + 27] + sizeof comment);
    FixPageChecksum(bytes, secondPage);
    return bytes;
}

}  // namespace

// Crafted Ogg files once crashed the decoder in its error path (it frees comment
// entries its failed allocation never filled) or made it allocate what a header
// claims. Each is refused by the header check, from memory and as a stream.
TEST(VorbisDecoder, CommentHeadersThatClaimMoreThanTheyHoldAreRefused) {
    // The fixture must decode to 4410 frames before any patching; each case then changes one field
    // or cuts the file, and must be refused with the same reason from memory (RefusalOf) and from
    // a file (OpenStream).
    const std::vector<std::uint8_t> beep = WithOneComment(TestBeepOgg());
    SoundData intact;
    ASSERT_TRUE(DecodeSound(beep, intact));  // the fixture itself is sound
    EXPECT_EQ(intact.Frames(), 4410u);
    const CommentFields fields = FindComments(beep);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* fault;
    };
    std::vector<Case> cases;
    const auto patched = [&](const char* name, std::size_t at, std::uint32_t value, const char* fault) {
        std::vector<std::uint8_t> bytes = beep;
        PutU32At(bytes, at, value);
        cases.push_back({name, std::move(bytes), fault});
    };
    patched("comment count 0x20000000", fields.count, 0x20000000,
            "the Vorbis comment header claims more comments than it holds");
    patched("comment length 0xFFFFFFFE", fields.firstLength, 0xFFFFFFFE,
            "the Vorbis comment header claims more bytes than it holds");
    patched("vendor string of 2 GiB", fields.vendorLength, 0x80000000,
            "the Vorbis comment header claims more bytes than it holds");
    // Sets the vendor length to its real length plus 200: a value well within 32 bits, yet larger
    // than the packet.
    patched("vendor string longer than its packet", fields.vendorLength,
            static_cast<std::uint32_t>(fields.count - fields.vendorLength - 4 + 200),
            "the Vorbis comment header claims more bytes than it holds");
    std::vector<std::uint8_t> cut = beep;
    // Ends the file just before the comment count field.
    cut.resize(fields.count);
    cases.push_back({"cut inside the comment header", cut, "the Vorbis headers are truncated"});
    std::vector<std::uint8_t> noFirstPage = beep;
    noFirstPage[5] = 0;  // the first page's "beginning of stream" flag
    cases.push_back({"first page not marked as first", noFirstPage,
                     "the first Ogg page does not hold a Vorbis identification header"});

    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RefusalOf(c.bytes), c.fault);
        // Every case is written to the same file name, replacing the case before it.
        const auto path = dir.Write("crafted.ogg", std::string(c.bytes.begin(), c.bytes.end()));
        std::string fault;
        EXPECT_EQ(OpenStream(path.string(), fault), nullptr);
        EXPECT_EQ(fault, c.fault);
    }
}

// Sizes are judged from what the file declares, before anything is allocated: an
// effect too long to keep decoded says so (the engine streams it instead).
TEST(SoundLimits, AnEffectTooLongToKeepDecodedIsRefusedBeforeItIsDecoded) {
    // The beep is 4410 mono frames: 17,640 bytes decoded.
    const std::vector<std::uint8_t> beep = TestBeepOgg();
    SoundData sound;
    // The limit is in decoded bytes, computed from what the file declares: the beep's 4410 mono
    // frames × 4 bytes = 17,640 passes, while 17,636, one sample short, is refused as TooLong.
    EXPECT_TRUE(DecodeSound(beep, sound, 17640));
    DecodeResult result = DecodeSound(beep, sound, 17636);
    EXPECT_EQ(result.fault, SoundFault::TooLong);
    EXPECT_TRUE(sound.samples.empty());

    // The last page claims 30 minutes (the decoder would allocate for all of it).
    std::vector<std::uint8_t> claims = beep;
    const std::uint8_t mark[] = {'O', 'g', 'g', 'S'};
    // Finds the last page by its last "OggS" capture pattern; its granule position starts at byte
    // 6, and its low 32 bits are set to 44100 × 1800 = 79,380,000 frames, 30 minutes at the beep's
    // rate.
    const auto last = std::find_end(claims.begin(), claims.end(), std::begin(mark), std::end(mark)) - claims.begin();
    PutU32At(claims, static_cast<std::size_t>(last) + 6, 44100u * 1800u);
    FixPageChecksum(claims, static_cast<std::size_t>(last));
    result = DecodeSound(claims, sound);
    EXPECT_EQ(result.fault, SoundFault::TooLong);
    // Capacity 0 shows that the refusal came before any space was reserved for the claimed length.
    EXPECT_EQ(sound.samples.capacity(), 0u);

    const std::vector<std::uint8_t> wav = MakeWav({.channels = 2}, Sine(440, 48000, 4800, 2));
    // 4800 stereo frames × 2 channels × 4 bytes = 38,400 bytes is allowed exactly; a limit 4 bytes
    // lower refuses the file.
    EXPECT_TRUE(DecodeSound(wav, sound, 4800 * 2 * 4));
    EXPECT_EQ(DecodeSound(wav, sound, 4800 * 2 * 4 - 4).fault, SoundFault::TooLong);
}

#ifndef _WIN32
#include <sys/stat.h>

// A sound is read only from a regular file of bounded size, and opening one
// never waits: /dev/zero once ended in bad_alloc, and a FIFO blocked open() for ever.
TEST(SoundFiles, OnlyRegularFilesOfBoundedSizeAreReadAndNothingWaits) {
    TempDir dir;
    const std::filesystem::path fifo = dir.Path() / "pipe.wav";
    // The FIFO and /dev/zero are not regular files, and resize_file makes the sparse huge file one
    // byte longer than kMaxSoundFileBytes; LoadSoundFile and OpenStream must refuse each case.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::filesystem::path huge = dir.Path() / "huge.wav";
    {
        std::ofstream make(huge, std::ios::binary);
        // Only "RIFF" is written; the size check must refuse the file before its contents matter.
        make << "RIFF";
    }
    std::filesystem::resize_file(huge, kMaxSoundFileBytes + 1);  // sparse: no disk is used
    struct Case {
        std::string path;
        const char* fault;
    };
    const Case cases[] = {
        {"/dev/zero", "it is not a regular file"},
        {fifo.string(), "it is not a regular file"},
        {dir.Path().string(), "it is a folder"},
        {huge.string(), "larger than 67108864 bytes"},
        {(dir.Path() / "missing.wav").string(), "it does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        SoundData sound;
        const DecodeResult result = LoadSoundFile(c.path, sound);
        EXPECT_FALSE(result);
        EXPECT_EQ(result.reason, c.fault);
        std::string fault;
        EXPECT_EQ(OpenStream(c.path, fault), nullptr);
        // A stream may be far larger than an effect; the rest is refused alike.
        if (c.path != huge.string()) {
            EXPECT_EQ(fault, c.fault);
        }
    }
}
#endif
