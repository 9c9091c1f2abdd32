#pragma once
// The runtime as a whole: start-up, the frame loop as a pipeline of named steps,
// shutdown. Top room: may include every room.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/DiagnosticsOverlay.h"
#include "app/ErrorScreen.h"
#include "app/FrameClock.h"
#include "app/FrameStats.h"
#include "app/LiveReload.h"
#include "app/Replay.h"
#include "audio/AudioEngine.h"
#include "core/Log.h"
#include "platform/InputState.h"
#include "platform/Window.h"
#include "project/ProjectConfig.h"
#include "render/Renderer.h"
#include "scripting/ScriptRuntime.h"

namespace Quorvane {

class Application {
public:
    Application() = default;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The game failed while running: its script host died, or the game threw.
    static constexpr int kExitGameFailed = 2;

    // The last frame differs from the --compare image by more than the tolerance.
    static constexpr int kExitImageDiffers = 3;

    // 0 after the loop ended normally, 1 after any start-up failure, 2 when the
    // game failed while running (after its error screen was closed), 3 when
    // --compare found the last frame different.
    int Run(const std::filesystem::path& projectPath, const CommandLine& options = {});

private:
    int StartAndLoop(const std::filesystem::path& projectPath, const CommandLine& options, ProjectConfig& config);
    // A player has no console to read: a start-up that failed is shown on the error
    // screen (with the log file's path) until the window is closed.
    void ShowStartupFailure(const ProjectConfig& config, bool projectLoaded, const CommandLine& options,
                            std::vector<std::string> errors);
    // --screenshot: the last picture, written whole or not at all; false (logged) on failure.
    bool WriteScreenshot(const CommandLine& options);
    // project.json's "icon" on the window; a missing or broken one is one warning.
    void SetWindowIcon(const ProjectConfig& config);
    // What the frame loop carries from one step, and one frame, to the next.
    struct FrameLoop {
        std::int64_t framesRun = 0;
        bool replaying = false;
        bool overlap = false;       // --overlap-frames / "overlapFrames"
        bool received = false;      // overlapped: a frame in the snapshot, not yet recorded
        bool framePending = false;  // overlapped: drawn in the background, not yet shown
        bool pictureShown = false;  // a whole frame has been shown: a late one keeps it
        std::optional<ErrorScreen> failure;
        FrameClock::Clock::time_point frameStart;
        FrameClock::Clock::time_point hostDone;
        FrameClock::Clock::duration recording{};  // of the previous frame, within the host's time
        std::optional<FrameClock::Clock::time_point> previousStart;
    };
    // True when the loop ended on the error screen. Each frame runs the steps below.
    bool MainLoop(ProjectConfig& config, const CommandLine& options);
    // Asks the host for the frame (live input or the replay's); false when the replay ended.
    bool AskHost(FrameLoop& loop, const ProjectConfig& config, float delta);
    // Overlapped: records and shows the frame received last time while the host works.
    void RecordPrevious(FrameLoop& loop, const ProjectConfig& config);
    // The frame's input has been sent: the overlay reads its key, then taps are forgotten.
    void TakeInput();
    // Draws the snapshot (or the error screen), shows it unless drawn in the
    // background, and hands its sounds to the mixer.
    void ShowFrame(FrameLoop& loop, const ProjectConfig& config, bool background);
    // Audio, statistics and the frame limit; false when the loop ends here.
    bool FinishFrame(FrameLoop& loop, const ProjectConfig& config, const CommandLine& options);
    std::optional<ErrorScreen> FailureScreen() const;
    // The specified start: find the script host and the game, launch the host.
    bool StartScriptHost(const ProjectConfig& config, const CommandLine& options);
    bool StartAudio(const ProjectConfig& config, const CommandLine& options);
    // The "input" extension and project.json's window keys.
    void ApplyWindowSettings(const WindowSettings& settings);
    void QueueInputLines(const ProjectConfig& config, bool firstFrame);
    void ApplyWindowRequests(const WindowRequests& requests);
    // --replay, --record, --seed, --watch: the lines the host hears before START.
    bool PrepareDeveloperLoop(const ProjectConfig& config, const CommandLine& options);
    // An edited project.json under --watch: what can change while running changes.
    void ApplyProjectEdit(ProjectConfig& config, const ProjectConfig& edited);
    // The frame's sounds go to the mixer (and their files to the watch, under --watch).
    void SubmitSounds(const FrameSnapshot& snapshot);
    // --record and --compare after the loop; the exit code.
    int FinishDeveloperLoop(const CommandLine& options);

    // Destroyed in reverse order: the script host is shut down first, the window
    // last, and the input the window writes after it.
    InputState input;
    std::unique_ptr<Window> window;
    Renderer renderer;
    FrameClock frameClock;
    FrameStats frameStats;
    DiagnosticsOverlay overlay;  // F3 by default; drawn over the frame and the error screen
    ScriptRuntime scriptRuntime;
    AudioEngine audio;  // stopped before the script host, so its capture is complete
    ReplayReader replay;  // --replay, read frame by frame
    std::string replayLines;  // the frame being replayed, reused
    std::size_t replayFrame = 0;
    ReplayRecorder recorder;
    std::string inputLines;  // reused each frame
    // Under a scale mode the game's frames have the logical size; none: the window's.
    std::optional<ClientSize> logicalFrame;
    // How far start-up came: what a failure screen can still use.
    bool projectLoaded = false;
    bool windowFailed = false;  // the window or its canvas could not be made
    bool loopStarted = false;
    // Errors of start-up, kept while a player's log is written (for the failure screen).
    std::optional<LoggedErrors> startupErrors;
    LiveReload liveReload;  // --watch: edited assets and project.json; refers to the members above
};

}  // namespace Quorvane
