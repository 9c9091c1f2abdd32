/*
 * Keeps a running game's files under watch. Start watches project.json and has the renderer report
 * each texture and font on its first use; SeeSounds adds the sound and music files that audio
 * commands name. Each frame, Poll takes the settled changes of a FileWatch, decodes them and
 * rejects the ones that fail. An edited project.json comes back from Poll as a fresh config; the
 * caller applies it and passes the CompareProjects result to ProjectApplied. Successful reloads
 * wait in pending until FrameShown reports each one's decode time and the time from save to the
 * shown frame.
 */
#include "app/LiveReload.h"

#include <chrono>
#include <exception>

#include "app/DiagnosticsOverlay.h"
#include "audio/AudioEngine.h"
#include "audio/Sound.h"
#include "core/Files.h"
#include "core/Log.h"
#include "project/ProjectJsonCheck.h"
#include "render/Renderer.h"

namespace Quorvane {
namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Rounds half up: 2.5 gives "3 ms", 2.49 gives "2 ms".
std::string WholeMilliseconds(double ms) { return std::to_string(static_cast<long long>(ms + 0.5)) + " ms"; }

std::string Join(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// Reads a little of the music, as the stream that plays it would.
bool MusicDecodes(const std::string& path, std::string& fault) {
    std::unique_ptr<StreamDecoder> stream = OpenStream(path, fault);
    if (!stream) return false;
    // Room for 1024 frames of every channel, with at least one channel.
    std::vector<float> samples(1024 * static_cast<std::size_t>(std::max(stream->Channels(), 1)));
    if (stream->Read(samples.data(), 1024) <= 0) {
        fault = "it holds no samples";
        return false;
    }
    return true;
}

}  // namespace

ProjectEdit CompareProjects(const ProjectConfig& running, const ProjectConfig& edited) {
    ProjectEdit edit;
    const WindowSettings& a = running.windowSettings;
    const WindowSettings& b = edited.windowSettings;
    // Each differing setting is named once, in the live list or in the restart list, in the order
    // of the calls below.
    const auto note = [&](bool differs, bool live, const char* key) {
        if (differs) (live ? edit.live : edit.restart).emplace_back(key);
    };
    note(a.title != b.title, true, "title");
    note(running.backgroundColor != edited.backgroundColor, true, "backgroundColor");
    note(a.scaleMode != b.scaleMode, true, "scaleMode");
    note(running.targetFps != edited.targetFps, true, "targetFps");
    note(running.overlayKey != edited.overlayKey, true, "overlayKey");
    note(running.pixelPerfect != edited.pixelPerfect, true, "pixelPerfect");
    note(running.enableFrameLimiter != edited.enableFrameLimiter, true, "enableFrameLimiter");
    note(running.maxDeltaTime != edited.maxDeltaTime, true, "maxDeltaTime");
    note(a.resizable != b.resizable, true, "resizable");
    note(a.cursorVisible != b.cursorVisible, true, "cursorVisible");
    note(running.name != edited.name, false, "name");
    note(running.mainAssemblyPath != edited.mainAssemblyPath, false, "mainAssembly");
    note(running.mainClass != edited.mainClass, false, "mainClass");
    note(running.startScene != edited.startScene, false, "startScene");
    note(a.width != b.width, false, "width");
    note(a.height != b.height, false, "height");
    note(a.windowScale != b.windowScale, false, "windowScale");
    note(a.fullscreen != b.fullscreen, false, "fullscreen");
    note(running.icon != edited.icon, false, "icon");
    note(running.overlapFrames != edited.overlapFrames, false, "overlapFrames");
    // Reported under the name fixedPhysicsFps; x and y below share a single entry.
    note(running.fixedDeltaTime != edited.fixedDeltaTime, false, "fixedPhysicsFps");
    note(running.x != edited.x || running.y != edited.y, false, "x, y");
    return edit;
}

void LiveReload::Start(const ProjectConfig& config, Renderer& renderer_, AudioEngine& audio_, DiagnosticsOverlay& overlay_) {
    renderer = &renderer_;
    audio = &audio_;
    overlay = &overlay_;
    projectRoot = config.projectRoot;
    const std::filesystem::path projectFile = projectRoot / "project.json";
    projectKey = PathToString(projectFile);
    watch.Watch(projectKey, projectFile, kProject, Clock::now());
    // Keys from the renderer are UTF-8 path strings, turned back into paths with u8path; both
    // lambdas hold this object's pointer.
    renderer->SetFirstUseObservers(
        [this](const std::string& key) { watch.Watch(key, std::filesystem::u8path(key), kTexture, Clock::now()); },
        [this](const std::string& key) { watch.Watch(key, std::filesystem::u8path(key), kFont, Clock::now()); });
}

void LiveReload::SeeSounds(const std::vector<AudioCommand>& commands, std::string_view strings) {
    if (!Active()) return;
    for (const AudioCommand& command : commands) {
        // Play and Preload mark a sound, PlayMusic marks music, and every other command is
        // skipped. Watch ors the kinds, so a file used both ways is decoded both ways.
        const unsigned kind = command.op == AudioOp::PlayMusic ? kMusic
                              : command.op == AudioOp::Play || command.op == AudioOp::Preload ? kSound : 0u;
        if (kind == 0) continue;
        const std::string_view path = strings.substr(command.path.offset, command.path.length);
        if (path.empty()) continue;
        const std::string key(path);
        watch.Watch(key, std::filesystem::u8path(key), kind, Clock::now());
    }
}

std::string LiveReload::Name(const std::string& key) const {
    // Files of the project by their place in it; others in full.
    const std::filesystem::path relative = std::filesystem::u8path(key).lexically_relative(projectRoot);
    // lexically_relative gives an empty path when no relative form exists, and one starting with
    // ".." for a file outside the root; both keep the full key.
    if (relative.empty() || *relative.begin() == "..") return key;
    return PathToString(relative);
}

bool LiveReload::Decode(const FileWatch::Change& change, std::string& problem) {
    bool ok = true;
    // The decoders run in the order texture, font, sound, music, each only if those before
    // succeeded, so problem ends up holding the first failure.
    if ((change.kinds & kTexture) != 0) ok = renderer->ReloadTexture(change.key, problem) && ok;
    if (ok && (change.kinds & kFont) != 0) ok = renderer->ReloadFont(change.key, problem);
    if (ok && (change.kinds & kSound) != 0) {
        SoundData sound;
        const DecodeResult decoded = LoadSoundFile(change.key, sound);
        problem = decoded.reason;
        // One too long to hold is played from disk, as music is.
        ok = decoded || (decoded.fault == SoundFault::TooLong && MusicDecodes(change.key, problem));
    }
    if (ok && (change.kinds & kMusic) != 0) ok = MusicDecodes(change.key, problem);
    // Audio is told of the file only after every decode has succeeded.
    if (ok && (change.kinds & (kSound | kMusic)) != 0) audio->FileChanged(change.key);
    return ok;
}

std::optional<ProjectConfig> LiveReload::Poll() {
    if (!Active()) return std::nullopt;
    const Clock::time_point now = Clock::now();
    watch.Poll(now, changes, warnings);
    for (const FileWatch::Warning& warning : warnings) {
        LogWarn("Could not reload " + Name(warning.key) + ": " + warning.problem + "; the old version stays in use until the file is mended.");
    }
    for (const FileWatch::Change& change : changes) {
        const auto started = Clock::now();
        std::string problem;
        // The project file's change is read and checked as text before it is loaded.
        if (change.kinds == kProject) {
            std::string text;
            try {
                text = ReadTextFile(change.path);
            } catch (const std::exception& error) {
                problem = error.what();
            }
            // ProjectJsonFault runs only when the read succeeded; an empty result means the text
            // passed.
            if (problem.empty()) problem = ProjectJsonFault(text, "project.json");
            if (!problem.empty()) {
                // Rejecting with the fault lets FileWatch warn once if the file stays broken for
                // its warning delay.
                watch.Reject(change.key, problem, now);
                continue;
            }
            // Keys left out of the edited file take their defaults, as at start-up.
            ProjectConfig fresh;
            if (!LoadProject(projectRoot, fresh)) {
                LogWarn("project.json was edited but cannot be used (see above); the running game keeps its settings.");
                // Warned is true because LoadProject's failure was reported above; problem is
                // empty here, and Reject replaces it with its own text.
                watch.Reject(change.key, problem, now, true);
                continue;
            }
            edited = std::move(fresh);
            projectPending = Pending{"project.json", change.stamp, MillisecondsSince(started)};
            continue;
        }
        if (!Decode(change, problem)) {
            watch.Reject(change.key, problem, now);
            continue;
        }
        pending.push_back({Name(change.key), change.stamp, MillisecondsSince(started)});
    }
    // Moving out of an optional leaves it engaged, so the reset is needed for the next Poll to
    // return nothing until the file changes again.
    std::optional<ProjectConfig> result = std::move(edited);
    edited.reset();
    return result;
}

void LiveReload::ProjectApplied(const ProjectEdit& edit) {
    if (!projectPending) return;
    Pending done = std::move(*projectPending);
    projectPending.reset();
    // One restart key reads "x changes", several read "x, y change".
    if (!edit.restart.empty()) {
        LogInfo("project.json: " + Join(edit.restart) + (edit.restart.size() == 1 ? " changes" : " change") +
                " when the game is started again.");
    }
    done.what = edit.live.empty() ? "project.json (no setting that applies while running changed)"
                                  : "project.json (" + Join(edit.live) + ")";
    // Queued with the other files, so FrameShown reports it only after the settings have been
    // applied and a frame shown.
    pending.push_back(std::move(done));
}

void LiveReload::FrameShown() {
    if (pending.empty()) return;
    const auto fileNow = std::filesystem::file_time_type::clock::now();
    for (const Pending& done : pending) {
        // Measured from the file's modification time on the file clock; a modification time in the
        // future would give a negative span, shown as 0 ms.
        const double sinceSave = std::chrono::duration<double, std::milli>(fileNow - done.stamp.modified).count();
        Report("Reloaded " + done.what + ": decode " + WholeMilliseconds(done.decodeMs) + ", save to first frame " +
               WholeMilliseconds(std::max(sinceSave, 0.0)) + ".");
    }
    pending.clear();
}

void LiveReload::Report(std::string_view text) {
    LogInfo(std::string(text));
    // Each report goes to the log and, when an overlay is set, onto the screen.
    if (overlay != nullptr) overlay->ShowReload(text, Clock::now());
}

}  // namespace Quorvane
