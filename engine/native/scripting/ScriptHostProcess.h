#pragma once
// The runtime's end of the script host: launch, line exchange with limits,
// shutdown. Includes scripting and the rooms below.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ChildProcess.h"
#include "platform/InputState.h"
#include "project/ScriptHostConfig.h"
#include "scripting/WireProtocol.h"

namespace Quorvane {

// The runtime's end of the script host: launch, line exchange with time
// limits, shutdown. Single-threaded; no read ever blocks.
class ScriptHostProcess {
public:
    static constexpr int kReadyTimeoutMs = 5000;
    static constexpr int kStartedTimeoutMs = 5000;
    static constexpr int kFrameTimeoutMs = 500;
    static constexpr int kShutdownTimeoutMs = 300;
    // A line longer than this is dropped, so a host that never sends a line
    // feed cannot exhaust our memory.
    static constexpr std::size_t kMaxPendingBytes = 16u * 1024u * 1024u;
    // Lines one frame may carry (END_FRAME aside); past it the frame's further
    // lines are dropped, with one warning per run. A frame of BasicGame carries
    // a few hundred and BunnyMark's largest run 100,000 sprites; the cap bounds
    // what a flooding host can make us hold (tens of megabytes).
    static constexpr std::size_t kMaxFrameLines = 1000000;
    // Bytes queued for a host whose input pipe is full; a line that does not fit
    // behind them is not sent (a frame's lines go whole or not at all), and the
    // host is reported as not reading once. A line sent to a host that has read
    // everything is never held back, however long.
    static constexpr std::size_t kMaxOutgoingBytes = 256u * 1024u;

    // A crash screen shows the start of the host's last output, not all of it.
    static constexpr std::size_t kMaxCrashLines = 12;
    // A "frames" host that has answered nothing (no STARTED, no END_FRAME, late
    // ones included) for this long is taken for hung; the run then fails. Long
    // enough for a slow level load, short enough that nobody waits for nothing.
    static constexpr int kHangLimitMs = 5000;

    // The caps can be set low by tests to reach them quickly.
    explicit ScriptHostProcess(std::size_t maxPendingBytes = kMaxPendingBytes, std::size_t maxFrameLineCount = kMaxFrameLines,
                               std::size_t maxOutgoingBytes = kMaxOutgoingBytes)
        : maxPending(maxPendingBytes), maxFrameLines(maxFrameLineCount), maxOutgoing(maxOutgoingBytes) {
        state.holdUnknownLines = true;
    }
    ~ScriptHostProcess();
    ScriptHostProcess(const ScriptHostProcess&) = delete;
    ScriptHostProcess& operator=(const ScriptHostProcess&) = delete;

    bool Start(const ScriptHostConfig& config);
    // A host that is already running and started us (--host-pipes): its pipes are
    // taken over and the conversation is the same from READY on.
    bool Attach(const std::filesystem::path& projectRoot, std::uint64_t readEnd, std::uint64_t writeEnd);

    // The host is held: stopped (a signal, a debugger's breakpoint) or, by its own
    // word, under a debugger that may stop it at any time. A held host is not
    // hung: it gets no stall warning and no next FRAME until it answers this one.
    bool HostHeld() const;
    // Called again and again while a frame waits for a held host, so the window
    // stays alive; returning false gives up on the frame (the window was closed).
    void SetWhileHeld(std::function<bool()> keepAlive) { whileHeld = std::move(keepAlive); }
    // Frames that waited for a held host (for tests and the overlay).
    std::uint64_t HeldFrames() const { return heldFrames; }
    void SendStart();
    // Sends the frame's lines and waits for the answer: SendFrame, then ReceiveFrame.
    void RunFrame(float deltaTime, const InputState& input);
    // A frame without input: nothing pressed, the mouse at 0,0 (callers with no window).
    void RunFrame(float deltaTime);
    // The two halves, for a caller with work to start while the host makes its
    // frame. The snapshot keeps the last frame until ReceiveFrame reads the new one.
    void SendFrame(float deltaTime, const InputState& input);
    // A replay's frame: the recorded lines go out in place of live input and clock;
    // lines queued meanwhile are dropped, the recording already holds their kind.
    void SendRecordedFrame(std::string_view recorded);
    void ReceiveFrame();
    void Shutdown();

    // An extended line for the host, written in front of the next FRAME line in
    // the same write. Callers check Extensions() first: a host that declared
    // nothing must never see one.
    void QueueLine(std::string_view line);
    // Writes one line now, outside any frame (lines a host must see before START).
    void SendLine(std::string_view line) { WriteLine(std::string(line)); }
    // What the last frame wrote to the host, without the final line feed; empty
    // when that frame could not be sent.
    const std::string& LastFrameLines() const { return lastFrame; }
    ExtensionSet Extensions() const { return state.extensions; }

    const FrameSnapshot& GetSnapshot() const { return state.snapshot; }
    bool IsReady() const { return state.ready; }
    bool IsStarted() const { return state.started; }
    bool FrameEnded() const { return state.frameEnded; }

    // The host process ended without being asked to (before SHUTDOWN).
    bool HostDied() const { return hostDied; }
    // What the log said about it: "The script host exited unexpectedly (...)."
    // and the last lines of its output.
    const std::vector<std::string>& DeathReport() const { return deathReport; }
    // The game's first unhandled exception, as a "frames" host reported it.
    const std::optional<GameFailure>& GameFailed() const { return state.gameFailure; }
    // What the host reloaded since the last call (extension "reload"), oldest first.
    std::vector<std::string> TakeReloadReports() { return std::exchange(state.reloadReports, {}); }
    // Textures the host asked to have decoded ahead (extension "preload"), in order.
    std::vector<SharedPath> TakePreloads() { return std::exchange(state.preloads, {}); }
    // The host asked to end the main loop (extension "frames").
    bool QuitRequested() const { return state.quitRequested; }
    // A "frames" host whose last frame did not end in time: the snapshot holds
    // part of a frame at most.
    bool FrameLate() const { return state.extensions.Has(Extension::Frames) && !hostDied && !state.frameEnded; }
    // A "frames" host that answered nothing for the hang limit: the game is stuck
    // (what in, when the host's watchdog said). No frames are asked of it after.
    struct Hang {
        std::chrono::steady_clock::time_point since;  // when the unanswered line went out
        std::optional<GameBusy> busy;
    };
    const std::optional<Hang>& Hung() const { return hang; }
    // "Update of scene "Level" has not returned for 6.2 s." and a hint: the hang
    // as it stands now, for the log and the error screen.
    std::vector<std::string> DescribeHang() const;
    // At the end of a run whose last frame is still unanswered: waits until the
    // host answers or is taken for hung, so a hung game cannot end a run as a
    // success just because the run's frames were used up first.
    void AwaitLateAnswer();
    // For tests, to reach the hang limit quickly.
    void SetHangLimit(int milliseconds) { hangLimitMs = milliseconds; }

    // dotnet under DOTNET_ROOT, then under the user's home .dotnet, then the bare name.
    static std::filesystem::path FindDotnetHost();
    // The host's arguments after the dotnet executable, in launch order.
    static std::vector<std::string> BuildArguments(const ScriptHostConfig& config);

private:
    enum class Token { Ready, Started, EndFrame };

    bool Fail(const std::string& message);
    bool AwaitReady();
    // After the frame's time is up: waits on for as long as the host is held;
    // true when it was.
    bool WaitWhileHeld(Token token);
    // False when the line was not sent (no room behind a backlog, or input closed).
    bool WriteLine(const std::string& line);
    void WriteFrame();
    void FlushOutgoing();
    void ReportNotReading();
    // False for a line past the frame's cap (counted here).
    bool TakeLine(std::string_view line);
    void ReadAvailableLines(std::chrono::steady_clock::time_point deadline);
    void WaitForLine(Token token, int limitMs);
    bool TokenSeen(Token token) const;
    // After every wait: a host whose output has closed has died; its held lines
    // are its crash output. Otherwise held lines are ordinary output.
    void AfterWait();
    // The host has gone: its output closed, or its own process ended (a process it
    // started may keep the pipe open for ever).
    bool HostGone();
    void ReportDeath();
    // After a frame's wait: whether the host is answering, slowly or not at all.
    void TrackHang();

    bool hostDied = false;
    std::function<bool()> whileHeld;
    std::uint64_t heldFrames = 0;
    std::vector<std::string> deathReport;
    std::size_t heldFromEarlierWaits = 0;  // held lines that have waited a whole frame
    bool stalled = false;  // the last frame wait of a "frames" host timed out
    std::chrono::steady_clock::time_point lastSentAt{};  // START or the last FRAME line
    std::optional<std::chrono::steady_clock::time_point> unansweredSince;
    std::uint64_t answersAtLastLook = 0;
    std::optional<Hang> hang;
    int hangLimitMs = kHangLimitMs;

    ChildProcess child;
    ProtocolState state;
    std::string pending;
    std::string queued;  // extended lines waiting for the next FRAME write
    std::string outgoing;  // written lines the host's pipe has not taken yet
    std::string lastFrame;  // swapped with queued, so neither allocates in a steady run
    std::size_t maxPending;
    std::size_t maxFrameLines;
    std::size_t maxOutgoing;
    std::size_t frameLines = 0;
    bool discardingLongLine = false;
    bool reportedNotReading = false;
    bool reportedFrameCap = false;
};

}  // namespace Quorvane
