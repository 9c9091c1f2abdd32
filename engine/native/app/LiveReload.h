#pragma once
// Asset hot reload under --watch: the files the game has loaded (textures, fonts,
// sounds, music, project.json) are watched, decoded again when edited and put in
// place between two frames, and each reload is reported with its timings. App
// room: may include every room.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/FileWatch.h"
#include "audio/AudioCommand.h"
#include "project/ProjectConfig.h"

namespace Quorvane {

class AudioEngine;
class DiagnosticsOverlay;
class Renderer;

// project.json's keys whose values differ between two readings: those the
// running game takes at once and those that need it started again.
struct ProjectEdit {
    std::vector<std::string> live;
    std::vector<std::string> restart;
};
ProjectEdit CompareProjects(const ProjectConfig& running, const ProjectConfig& edited);

class LiveReload {
public:
    enum Kind : unsigned { kTexture = 1, kSound = 2, kMusic = 4, kFont = 8, kProject = 16 };

    explicit LiveReload(FileWatch::Stat stat = StampFile) : watch(std::move(stat)) {}

    // Starts watching project.json and, from now on, every texture and font the
    // renderer loads. The renderer, audio and overlay outlive this object.
    void Start(const ProjectConfig& config, Renderer& renderer, AudioEngine& audio, DiagnosticsOverlay& overlay);
    bool Active() const { return renderer != nullptr; }
    // The sound and music files a frame names are watched from their first play.
    void SeeSounds(const std::vector<AudioCommand>& commands, std::string_view strings);
    // Between frames: edits that have settled are decoded and put in place (a file
    // that does not decode leaves the old content, and gets one warning once it
    // stays so). An edited project.json that reads is returned, for the caller to apply.
    std::optional<ProjectConfig> Poll();
    // The project.json returned by Poll was applied: the keys taken and those left.
    void ProjectApplied(const ProjectEdit& edit);
    // After a frame has been shown: the reloads it is the first to show are reported
    // on the console and the overlay, with the time from the save to this frame.
    void FrameShown();
    // A reload reported from elsewhere (the script host's code reloads): console and overlay.
    void Report(std::string_view text);

private:
    struct Pending {
        std::string what;
        FileStamp stamp;
        double decodeMs = 0.0;
    };
    bool Decode(const FileWatch::Change& change, std::string& problem);
    std::string Name(const std::string& key) const;

    FileWatch watch;
    Renderer* renderer = nullptr;
    AudioEngine* audio = nullptr;
    DiagnosticsOverlay* overlay = nullptr;
    std::filesystem::path projectRoot;
    std::string projectKey;
    std::optional<ProjectConfig> edited;  // the last project.json read, until applied
    std::optional<Pending> projectPending;
    std::vector<Pending> pending;  // reloads done, not yet on screen
    std::vector<FileWatch::Change> changes;  // reused each poll
    std::vector<FileWatch::Warning> warnings;
};

}  // namespace Quorvane
