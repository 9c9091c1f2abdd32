#include "app/Application.h"

#include <algorithm>
#include <chrono>
#include <charconv>
#include <exception>
#include <optional>

#include "app/ErrorScreen.h"
#include "app/ImageCompare.h"
#include "app/PlayerLog.h"
#include "app/WindowIcon.h"
#include "app/StopSignal.h"
#include "core/Files.h"
#include "core/Log.h"
#include "platform/Sleep.h"
#include "project/ScriptHostConfig.h"

#include "render/software/BandedCanvas.h"
#include "scripting/InputLines.h"
#include "scripting/SessionLines.h"

namespace Quorvane {
namespace {

// "0.125": three decimals in the classic locale, whatever the process locale says.
std::string FormatPercent(double share) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, share * 100.0, std::chars_format::fixed, 3);
    return std::string(text, result.ptr);
}

}  // namespace

int Application::Run(const std::filesystem::path& projectPath, const CommandLine& options) {
    if (StartPlayerLog(options, projectPath)) startupErrors.emplace();
    ProjectConfig config;
    int result = 1;
    // File-system queries can throw (access denied, broken mounts); a user should
    // see the reason and exit code 1, never an uncaught exception.
    try {
        result = StartAndLoop(projectPath, options, config);
    } catch (const std::exception& error) {
        LogError(error.what());
    }
    if (result == 1 && !loopStarted && startupErrors) {
        std::vector<std::string> errors = startupErrors->Take();
        startupErrors.reset();
        try {
            ShowStartupFailure(config, projectLoaded, options, std::move(errors));
        } catch (const std::exception& error) {
            LogError(error.what());
        }
    }
    return result;
}

void Application::ShowStartupFailure(const ProjectConfig& config, bool loaded, const CommandLine& options,
                                     std::vector<std::string> errors) {
    scriptRuntime.Shutdown();
    // The window or its canvas just failed: trying again would only say so twice.
    if (windowFailed) return;
    if (!window) {
        // A project.json that could not be read leaves its window keys unknown.
        const WindowSettings settings = loaded ? config.windowSettings : WindowSettings{};
        window = options.headless ? CreateHeadlessWindow(input) : CreatePlatformWindow(input);
        const ClientSize opening = InitialWindowSize(settings);
        if (!window->Create(opening.width, opening.height, settings.title)) return;
        if (loaded) SetWindowIcon(config);
        if (!renderer.Initialize(*window, options.headless ? CreateSoftwareCanvas() : CreatePlatformCanvas(*window))) return;
    }
    if (errors.empty()) errors.push_back("See the log file.");
    const ErrorScreen screen{"The game could not start", std::move(errors), LogFilePath(), 1};
    // Drawn in window pixels, like every error screen.
    renderer.SetFrameSize(std::nullopt);
    // --frames ends this screen as it ends any run.
    for (std::int64_t shown = 1;; ++shown) {
        DrawErrorScreen(renderer, screen);
        renderer.Present();
        if (options.headless || (options.frames && shown >= *options.frames)) break;
        // Nothing moves on this screen: a few pictures a second keep it repainted.
        SleepUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
        if (!window->PumpMessages() || StopRequested()) break;
    }
    WriteScreenshot(options);
}

bool Application::WriteScreenshot(const CommandLine& options) {
    if (options.screenshot.empty()) return true;
    const bool written = FinishTemporaryFile(options.screenshot, WritePng(TemporaryPathFor(options.screenshot), renderer.Pixels()));
    if (!written) LogError("Could not write the screenshot: " + PathToString(options.screenshot));
    return written;
}

int Application::StartAndLoop(const std::filesystem::path& projectPath, const CommandLine& options, ProjectConfig& config) {
    if (!LoadProject(projectPath, config)) return 1;
    projectLoaded = true;
    InstallStopSignalHandlers();
    if (!options.replay.empty()) {
        // A replay that cannot run is refused before a window opens.
        std::string error;
        if (!replay.Open(options.replay, error) ||
            !ReplayMatchesGame(replay.Header(), options.replay, config.name, config.mainClass, error)) {
            LogError(error);
            return 1;
        }
    }

    if (options.renderThreads) SetRenderThreads(*options.renderThreads);
    window = options.headless ? CreateHeadlessWindow(input) : CreatePlatformWindow(input);
    const WindowSettings& settings = config.windowSettings;
    const ClientSize opening = InitialWindowSize(settings);
    if (!window->Create(opening.width, opening.height, settings.title)) {
        windowFailed = true;  // nothing to show a failure in
        return 1;
    }
    SetWindowIcon(config);
    if (!renderer.Initialize(*window, options.headless ? CreateSoftwareCanvas() : CreatePlatformCanvas(*window))) {
        windowFailed = true;
        return 1;
    }
    renderer.SetTextureRoot(config.projectRoot);
    renderer.SetPixelPerfect(config.pixelPerfect);
    overlay.SetKey(config.overlayKey);
    ApplyWindowSettings(settings);

    // While a debugger holds the host, the window stays alive on the last frame.
    scriptRuntime.SetWhileHeld([this] {
        if (!window->PumpMessages() || StopRequested()) return false;
        renderer.Present();
        return true;
    });
    if (options.hostPipes) {
        if (!scriptRuntime.Attach(config.projectRoot, options.hostPipes->first, options.hostPipes->second)) return 1;
    } else if (!StartScriptHost(config, options)) {
        return 1;
    }
    if (!StartAudio(config, options)) return 1;
    if (!PrepareDeveloperLoop(config, options)) return 1;
    if (options.watch) liveReload.Start(config, renderer, audio, overlay);
    // The host's camera starts with the view the game is drawn at, before the game loads.
    if (scriptRuntime.Extensions().Has(Extension::Input)) {
        scriptRuntime.SendLine(ComposeViewLine(settings.width, settings.height));
    }
    // A host that never says STARTED still gets its frames.
    scriptRuntime.SendStart();

    frameClock.Reset();
    loopStarted = true;
    startupErrors.reset();
    LogInfo("Running project: " + config.name);
    const bool failed = MainLoop(config, options);
    scriptRuntime.Shutdown();
    if (options.stats) LogInfo(FrameStats::Format(frameStats.Summarise()));
    // Each output is finished (or reported) on its own: a capture that could not be
    // written does not cost the screenshot or the recording.
    const bool captured = audio.Stop();
    const bool screenshot = WriteScreenshot(options);
    // The recording is finished and the image compared whatever else happened.
    const int finished = FinishDeveloperLoop(options);
    if (failed) return kExitGameFailed;
    return captured && screenshot ? finished : 1;
}

bool Application::StartScriptHost(const ProjectConfig& config, const CommandLine& options) {
    ScriptHostConfig scriptConfig;
    scriptConfig.projectRoot = config.projectRoot;
    scriptConfig.gameAssemblyPath = config.mainAssemblyPath;
    scriptConfig.scriptHostPath = FindScriptHost(config.projectRoot);
    scriptConfig.mainClass = config.mainClass;
    scriptConfig.startScene = config.startScene;
    scriptConfig.fixedDeltaTime = config.fixedDeltaTime;
    scriptConfig.x = config.x;
    scriptConfig.y = config.y;

    if (!FileExists(scriptConfig.scriptHostPath)) {
        LogError("Script host was not found: " + PathToString(scriptConfig.scriptHostPath));
        return false;
    }
    if (!FileExists(scriptConfig.gameAssemblyPath)) {
        LogError("Game assembly was not found: " + PathToString(scriptConfig.gameAssemblyPath));
        return false;
    }
    // Hot reload applies edits to the game's loaded code; .NET allows that only when the
    // process starts with it allowed (a user's own setting wins).
    if (options.watch) SetInheritedEnvironmentDefault("DOTNET_MODIFIABLE_ASSEMBLIES", "debug");
    return scriptRuntime.Start(scriptConfig);
}

bool Application::PrepareDeveloperLoop(const ProjectConfig& config, const CommandLine& options) {
    const std::uint64_t seed = !options.replay.empty() ? replay.Header().seed : options.seed.value_or(MakeRandomSeed());
    const ExtensionSet extensions = scriptRuntime.Extensions();
    if (extensions.Has(Extension::Replay)) scriptRuntime.SendLine(ComposeSeedLine(seed));
    if (options.watch) {
        if (extensions.Has(Extension::Reload)) {
            scriptRuntime.SendLine(ComposeWatchLine(options.watchFolder.empty() ? config.projectRoot : options.watchFolder));
        } else {
            LogWarn("--watch needs a script host that reloads games; this one does not, so changes are not picked up.");
        }
    }
    if (!options.record.empty()) {
        std::string error;
        if (!recorder.Open(options.record, {config.name, config.mainClass, seed}, error)) {
            LogError(error);
            return false;
        }
    }
    return true;
}

int Application::FinishDeveloperLoop(const CommandLine& options) {
    std::string error;
    if (!recorder.Finish(error)) {
        LogError(error);
        return 1;
    }
    if (options.compare.empty()) return 0;
    ImageComparison comparison;
    if (!CompareWithImage(renderer.Pixels(), options.compare, comparison, error)) {
        LogError(error);
        return 1;
    }
    const double share = static_cast<double>(comparison.differing) / static_cast<double>(comparison.total);
    const std::string counts = std::to_string(comparison.differing) + " of " + std::to_string(comparison.total) +
                               " pixels differ (" + FormatPercent(share) + "%)";
    if (share > options.tolerance) {
        LogError("The last frame does not match " + PathToString(options.compare) + ": " + counts +
                 ", more than the tolerance of " + FormatPercent(options.tolerance) +
                 "%; see " + PathToString(comparison.diffImage));
        return kExitImageDiffers;
    }
    LogInfo("The last frame matches " + PathToString(options.compare) + ": " + counts + ".");
    return 0;
}

bool Application::StartAudio(const ProjectConfig& config, const CommandLine& options) {
    // A host that did not ask for sound gets none, and no device is touched for it;
    // a capture still records the (silent) mix.
    if (!scriptRuntime.Extensions().Has(Extension::Audio) && options.audioCapture.empty()) return true;
    AudioOptions audioOptions;
    audioOptions.headless = options.headless;
    // Headless frames take no set time, so the mixer advances by the nominal frame
    // time: the same frames give the same samples on any machine.
    audioOptions.frameSeconds = 1.0 / (config.targetFps > 0 ? config.targetFps : 60);
    audioOptions.capturePath = options.audioCapture;
    return audio.Start(audioOptions, options.headless ? nullptr : CreatePlatformAudioDevice());
}

std::optional<ErrorScreen> Application::FailureScreen() const {
    const ScriptHostProcess& host = scriptRuntime.Process();
    std::optional<ErrorScreen> screen;
    if (host.HostDied()) {
        screen = ErrorScreen{"The game stopped: its script host ended", host.DeathReport()};
    } else if (host.Hung()) {
        screen = ErrorScreen{"The game is not responding", host.DescribeHang()};
    } else if (const auto& failure = host.GameFailed(); failure && failure->reported) {
        screen = ErrorScreen{"The game failed in " + failure->where, DescribeGameFailure(*failure)};
    }
    if (screen) screen->logFile = LogFilePath();
    return screen;
}

void Application::SetWindowIcon(const ProjectConfig& config) {
    if (config.icon.empty()) return;
    std::string problem;
    if (const std::optional<IconImage> icon = LoadIconImage(config.icon, problem)) {
        if (!window->SetIcon(*icon)) problem = "the window did not take it";
    }
    if (!problem.empty()) LogWarn("The window icon " + PathToString(config.icon) + " is not used: " + problem + ".");
}

// One frame, in the order of its steps. Overlapped frames: once the host has
// been asked for frame N, frame N-1 is recorded, the frame before it shown, and
// frame N-1 drawn on the render threads while the host works; so the game's
// update, the drawing and the recording run side by side. Every frame is drawn
// and shown, in order, one frame late; the last is shown after the loop.
bool Application::MainLoop(ProjectConfig& config, const CommandLine& options) {
    FrameLoop loop;
    loop.replaying = !options.replay.empty();
    loop.overlap = options.overlapFrames || config.overlapFrames;
    // --frames N ends the loop the way a close request would: after a whole frame.
    while (!(options.frames && loop.framesRun >= *options.frames) && !StopRequested() && window->PumpMessages()) {
        loop.frameStart = FrameClock::Clock::now();
        const float delta = ClampDelta(frameClock.Tick(), config.maxDeltaTime);
        // A dead host answers nothing; a failed game's host stays alive (and
        // answers its frames) in case the game is mended and loaded again.
        const bool asking = !scriptRuntime.Process().HostDied() && !scriptRuntime.Process().Hung();
        if (asking && !AskHost(loop, config, delta)) break;
        RecordPrevious(loop, config);
        if (asking) {
            scriptRuntime.ReceiveFrame();
            for (const SharedPath& texture : scriptRuntime.TakePreloads()) renderer.PreloadTexture(texture);
        }
        loop.hostDone = FrameClock::Clock::now();
        TakeInput();
        if (auto edited = liveReload.Poll()) ApplyProjectEdit(config, *edited);
        if (loop.overlap) {
            loop.received = true;
        } else {
            ShowFrame(loop, config, false);
        }
        if (!FinishFrame(loop, config, options)) break;
    }
    // A run whose frames were used up while the game was late waits for its
    // answer: a game hung in its last frames must not pass a CI run.
    if (options.frames && loop.framesRun >= *options.frames && !loop.failure) scriptRuntime.AwaitLateAnswer();
    // The last frame received is drawn and shown like every other, and a hang
    // found just now gets its error screen.
    if (loop.received || (!loop.failure && FailureScreen())) ShowFrame(loop, config, false);
    if (loop.framePending) renderer.Present();
    return loop.failure.has_value();
}

bool Application::AskHost(FrameLoop& loop, const ProjectConfig& config, float delta) {
    if (loop.replaying) {
        std::string error;
        if (!replay.NextFrame(replayLines, error)) {
            if (!error.empty()) LogError(error);
            LogInfo("The replay ended after " + std::to_string(replayFrame) + " frames.");
            return false;
        }
        ++replayFrame;
        scriptRuntime.SendRecordedFrame(replayLines);
    } else {
        QueueInputLines(config, loop.framesRun == 0);
        scriptRuntime.SendFrame(delta, input);
    }
    if (recorder.IsOpen()) recorder.AddFrame(scriptRuntime.LastFrameLines());
    return true;
}

void Application::RecordPrevious(FrameLoop& loop, const ProjectConfig& config) {
    // The host reads the snapshot's next frame only in ReceiveFrame: until
    // then the last one can still be recorded.
    loop.recording = {};
    if (!loop.received) return;
    const auto recordStart = FrameClock::Clock::now();
    ShowFrame(loop, config, true);
    loop.recording = FrameClock::Clock::now() - recordStart;
    loop.received = false;
}

void Application::TakeInput() {
    overlay.Update(input);
    input.EndFrame();
    input.ClearFrameEvents();
}

void Application::ShowFrame(FrameLoop& loop, const ProjectConfig& config, bool background) {
    // Asked every frame: a game mended under --watch leaves its error screen.
    loop.failure = FailureScreen();
    // A late frame holds part of a picture at most: the window keeps the last
    // whole one while the host is late.
    if (!loop.failure && loop.pictureShown && scriptRuntime.Process().FrameLate()) {
        if (loop.framePending) renderer.Present();
        loop.framePending = false;
        SubmitSounds(scriptRuntime.GetSnapshot());
        return;
    }
    loop.pictureShown = true;
    DrawCounts drawn;
    if (loop.failure) {
        // The runtime's own screen is drawn in window pixels, whatever size the
        // game draws at: a 320x180 game would cut it to a few words.
        renderer.SetFrameSize(std::nullopt);
        DrawErrorScreen(renderer, *loop.failure);
    } else {
        renderer.SetFrameSize(logicalFrame);
        const FrameSnapshot& snapshot = scriptRuntime.GetSnapshot();
        ApplyWindowRequests(snapshot.window);
        renderer.BeginFrame(config.backgroundColor);
        renderer.DrawSnapshot(snapshot);
        if (overlay.Shown()) drawn = CountDrawables(snapshot);
    }
    // The panel is drawn in window pixels, over the game's frame as the window shows it.
    if (overlay.Shown() && !loop.failure && logicalFrame) renderer.ScaleFrameToWindow(config.windowSettings.scaleMode);
    overlay.Draw(renderer, frameStats, drawn);
    // The frame drawn in the background meanwhile goes first; the one just
    // recorded is not part of it.
    if (loop.framePending) renderer.Present();
    loop.framePending = false;
    if (background && !loop.failure) {
        renderer.StartDrawing();
        loop.framePending = true;
    } else {
        renderer.Present();
    }
    // A stale snapshot (dead host, failed game) must not replay its sounds every frame.
    if (!loop.failure) SubmitSounds(scriptRuntime.GetSnapshot());
    for (const std::string& report : scriptRuntime.TakeReloadReports()) liveReload.Report(report);
    liveReload.FrameShown();
}

void Application::SubmitSounds(const FrameSnapshot& snapshot) {
    liveReload.SeeSounds(snapshot.audio, snapshot.strings);
    audio.Submit(snapshot.audio, snapshot.strings);
}

bool Application::FinishFrame(FrameLoop& loop, const ProjectConfig& config, const CommandLine& options) {
    using Clock = FrameClock::Clock;
    const auto milliseconds = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    audio.AdvanceFrame();
    ++loop.framesRun;
    frameStats.Record({loop.previousStart ? milliseconds(loop.frameStart - *loop.previousStart) : -1.0,
                       milliseconds(loop.hostDone - loop.frameStart - loop.recording),
                       milliseconds(Clock::now() - loop.hostDone + loop.recording),
                       loop.failure ? -1 : scriptRuntime.GetSnapshot().hostAllocatedBytes});
    loop.previousStart = loop.frameStart;
    // Game.Quit() ends the loop as closing the window does.
    if (scriptRuntime.Process().QuitRequested()) return false;
    // Without a window nobody can close the error screen: it is drawn once
    // (for --screenshot) and the run ends.
    // A hung game cannot be mended by a reload: its host is stuck.
    if (loop.failure && options.headless && (!options.watch || scriptRuntime.Process().Hung())) return false;
    // A headless replay shows nothing to anyone: CI gets its frames as fast as they come.
    if (!(loop.replaying && options.headless)) LimitFrame(loop.frameStart, config.enableFrameLimiter, config.targetFps);
    return true;
}

void Application::ApplyWindowSettings(const WindowSettings& settings) {
    // Each only when it differs from the default window, so a project without
    // these keys gets exactly that window.
    if (!settings.resizable) window->SetResizable(false);
    if (settings.scaleMode != ScaleMode::None) {
        window->SetScaling(settings.scaleMode, settings.width, settings.height);
        logicalFrame = ClientSize{std::max(settings.width, 1), std::max(settings.height, 1)};
        renderer.SetFrameSize(logicalFrame);
    }
    if (!settings.cursorVisible) window->SetCursorVisible(false);
    if (settings.fullscreen) window->SetFullscreen(true);
}

void Application::ApplyProjectEdit(ProjectConfig& config, const ProjectConfig& edited) {
    const ProjectEdit edit = CompareProjects(config, edited);
    WindowSettings& settings = config.windowSettings;
    const WindowSettings& next = edited.windowSettings;
    const bool speaksInput = scriptRuntime.Extensions().Has(Extension::Input);
    if (settings.title != next.title) {
        settings.title = next.title;
        window->SetTitle(settings.title);
        // The game's Window.Title follows, as it does at start-up.
        if (speaksInput) scriptRuntime.QueueLine(ComposeTitleLine(settings.title));
    }
    if (settings.scaleMode != next.scaleMode) {
        settings.scaleMode = next.scaleMode;
        window->SetScaling(settings.scaleMode, settings.width, settings.height);
        logicalFrame.reset();
        if (settings.scaleMode != ScaleMode::None) logicalFrame = ClientSize{std::max(settings.width, 1), std::max(settings.height, 1)};
        renderer.SetFrameSize(logicalFrame);
    }
    if (settings.resizable != next.resizable) window->SetResizable(settings.resizable = next.resizable);
    if (settings.cursorVisible != next.cursorVisible) window->SetCursorVisible(settings.cursorVisible = next.cursorVisible);
    if (config.overlayKey != edited.overlayKey) {
        config.overlayKey = edited.overlayKey;
        overlay.SetKey(config.overlayKey);
        if (speaksInput) input.HideKey(config.overlayKey);
    }
    renderer.SetPixelPerfect(config.pixelPerfect = edited.pixelPerfect);
    config.backgroundColor = edited.backgroundColor;
    config.targetFps = edited.targetFps;
    config.enableFrameLimiter = edited.enableFrameLimiter;
    config.maxDeltaTime = edited.maxDeltaTime;
    liveReload.ProjectApplied(edit);
}

void Application::QueueInputLines(const ProjectConfig& config, bool firstFrame) {
    if (!scriptRuntime.Extensions().Has(Extension::Input)) return;
    // The shortcut is the window's behaviour for games that speak "input"; a host
    // written to the base protocol gets its F11 key as before.
    if (firstFrame) {
        window->SetFullscreenToggle(true);
        // Like the fullscreen shortcut, the overlay key belongs to the runtime here.
        input.HideKey(config.overlayKey);
        scriptRuntime.QueueLine(ComposeTitleLine(config.windowSettings.title));
    }
    const ClientSize size = window->GetClientSize();
    const WindowStatus status{size.width, size.height, window->IsFullscreen(), window->IsFocused()};
    inputLines.clear();
    AppendInputLines(inputLines, input, status);
    // QueueLine adds the last line feed.
    scriptRuntime.QueueLine(std::string_view(inputLines).substr(0, inputLines.size() - 1));
}

void Application::ApplyWindowRequests(const WindowRequests& requests) {
    if (requests.title) window->SetTitle(*requests.title);
    if (requests.fullscreen) window->SetFullscreen(*requests.fullscreen);
    if (requests.cursorVisible) window->SetCursorVisible(*requests.cursorVisible);
    if (requests.fullscreenToggle) window->SetFullscreenToggle(*requests.fullscreenToggle);
}

}  // namespace Quorvane
