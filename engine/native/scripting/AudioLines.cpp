/*
 * Parses each "XAUDIO_" line into one AudioCommand: the tag picks the operation and the exact
 * field count, AudioReader reads and range-checks the fields in order, and the command is appended
 * to the frame's audio list only if no field faulted. After a fault each later read returns zero
 * without checking, so one report covers the line.
 */
#include "scripting/AudioLines.h"

#include <cmath>
#include <optional>
#include <string>

#include "scripting/FieldReader.h"
#include "scripting/PathLines.h"

namespace Quorvane {
namespace {

constexpr float kMaxVolume = 16.0f;
constexpr float kMaxFadeSeconds = 3600.0f;

// The fields the "audio" extension's lines share; a command is added only when
// every field read.
class AudioReader : public FieldReader {
public:
    using FieldReader::FieldReader;

    // Volume is taken from 0 to 16 and fade lengths from 0 to 3600 seconds; anything outside
    // faults the line.
    float Volume(std::size_t index) { return Float(index, "volume", 0.0f, kMaxVolume); }
    float Seconds(std::size_t index) { return Float(index, "seconds", 0.0f, kMaxFadeSeconds); }
    TextSpan Path(std::size_t index) {
        // Stops before resolving when an earlier field already faulted, so a bad line adds nothing
        // to the frame's strings.
        if (!Ok()) return {};
        const std::string_view text = Field(index);
        if (text.empty()) {
            Fault("the path is empty");
            return {};
        }
        const ResolvedPath* resolved = ResolveTexture(state, text);
        // An id that was never declared names no file: the line goes, as a sprite's
        // would (the paths extension has already warned).
        if (!resolved && state.extensions.Has(Extension::Paths) && IsPathId(text)) {
            Drop();
            return {};
        }
        // A resolved path goes in as the frame's text for it; otherwise the raw field is stored as
        // given, as when the paths extension is off or the text is not an id.
        return resolved ? FramePathText(state.snapshot, *resolved) : state.snapshot.AddString(text);
    }
    void Add(const AudioCommand& command) {
        if (Ok()) state.snapshot.audio.push_back(command);
    }
};

}  // namespace

void ParseAudioLine(ProtocolState& state, std::string_view line) {
    SplitFields(line, state.fields);
    // With no split fields the whole line serves as the tag, so a report still names something.
    const std::string_view tag = state.fields.empty() ? line : state.fields[0];
    AudioReader reader(state, tag);
    AudioCommand command;
    if (tag == "XAUDIO_PLAY") {
        // Counts include the tag: PLAY is tag|handle|volume|pan|pitch|loop|path; a wrong count is
        // reported and nothing is added.
        if (!reader.Count(7)) return;
        command.op = AudioOp::Play;
        command.handle = reader.Int(1, "handle", 0, INT32_MAX);
        command.volume = reader.Volume(2);
        command.pan = reader.Float(3, "pan", -1.0f, 1.0f);
        command.pitch = reader.Float(4, "pitch", 1.0f / 16.0f, 16.0f);
        command.loop = reader.Int(5, "loop", 0, 1) == 1;
        command.path = reader.Path(6);
    } else if (tag == "XAUDIO_STOP") {
        if (!reader.Count(2)) return;
        command.op = AudioOp::Stop;
        command.handle = reader.Int(1, "handle", 0, INT32_MAX);
    } else if (tag == "XAUDIO_STOP_ALL") {
        if (!reader.Count(1)) return;
        command.op = AudioOp::StopAll;
    } else if (tag == "XAUDIO_SET") {
        if (!reader.Count(5)) return;
        command.op = AudioOp::SetVoice;
        command.handle = reader.Int(1, "handle", 0, INT32_MAX);
        command.volume = reader.Volume(2);
        command.pan = reader.Float(3, "pan", -1.0f, 1.0f);
        command.pitch = reader.Float(4, "pitch", 1.0f / 16.0f, 16.0f);
    } else if (tag == "XAUDIO_MUSIC") {
        if (!reader.Count(5)) return;
        command.op = AudioOp::PlayMusic;
        command.loop = reader.Int(1, "loop", 0, 1) == 1;
        command.volume = reader.Volume(2);
        command.seconds = reader.Seconds(3);
        command.path = reader.Path(4);
    } else if (tag == "XAUDIO_MUSIC_STOP" || tag == "XAUDIO_MUSIC_PAUSE" || tag == "XAUDIO_MUSIC_RESUME") {
        if (!reader.Count(2)) return;
        // These three share the shape tag|seconds and differ only in the operation the tag
        // selects.
        command.op = tag == "XAUDIO_MUSIC_STOP" ? AudioOp::StopMusic : tag == "XAUDIO_MUSIC_PAUSE" ? AudioOp::PauseMusic : AudioOp::ResumeMusic;
        command.seconds = reader.Seconds(1);
    } else if (tag == "XAUDIO_MUSIC_FADE") {
        if (!reader.Count(3)) return;
        command.op = AudioOp::FadeMusic;
        command.volume = reader.Volume(1);
        command.seconds = reader.Seconds(2);
    } else if (tag == "XAUDIO_PRELOAD") {
        if (!reader.Count(2)) return;
        command.op = AudioOp::Preload;
        command.path = reader.Path(1);
    } else if (tag == "XAUDIO_MASTER") {
        if (!reader.Count(2)) return;
        command.op = AudioOp::MasterVolume;
        command.volume = reader.Volume(1);
    } else {
        reader.Fault("unknown audio line");
        return;
    }
    // STOP_ALL has nothing to read, so once its count is right it is always added.
    reader.Add(command);
}

}  // namespace Quorvane
