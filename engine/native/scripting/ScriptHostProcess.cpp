#include "scripting/ScriptHostProcess.h"

#include <charconv>
#include <chrono>
#include <cstdlib>

#include "core/Log.h"
#include "core/Numbers.h"

namespace Quorvane {
namespace {

// Large reads keep a busy frame (thousands of sprite lines) to a few system calls.
constexpr std::size_t kReadChunk = 64 * 1024;

}  // namespace

ScriptHostProcess::~ScriptHostProcess() { Shutdown(); }

std::filesystem::path ScriptHostProcess::FindDotnetHost() {
    if (const char* dotnetRoot = std::getenv("DOTNET_ROOT"); dotnetRoot != nullptr) {
        const std::filesystem::path candidate = std::filesystem::path(dotnetRoot) / kDotnetFileName;
        std::error_code error;
        if (std::filesystem::exists(candidate, error)) return candidate;
    }
    if (const char* userHome = std::getenv(kUserHomeVariable); userHome != nullptr) {
        const std::filesystem::path candidate = std::filesystem::path(userHome) / ".dotnet" / kDotnetFileName;
        std::error_code error;
        if (std::filesystem::exists(candidate, error)) return candidate;
    }
    return "dotnet";
}

std::vector<std::string> ScriptHostProcess::BuildArguments(const ScriptHostConfig& config) {
    return {
        config.scriptHostPath.string(),
        config.gameAssemblyPath.string(),
        config.mainClass,
        config.projectRoot.string(),
        config.startScene,
        FormatFixed6(config.fixedDeltaTime),
        FormatFixed6(config.x),
        FormatFixed6(config.y),
    };
}

bool ScriptHostProcess::Start(const ScriptHostConfig& config) {
    state.projectRoot = config.projectRoot;
    switch (child.Start(FindDotnetHost(), BuildArguments(config), config.projectRoot)) {
        case ChildProcess::StartError::None:
            break;
        case ChildProcess::StartError::StdinPipe:
            return Fail("Could not create stdin pipe.");
        case ChildProcess::StartError::StdinConfigure:
            return Fail("Could not configure stdin pipe.");
        case ChildProcess::StartError::StdoutPipe:
            return Fail("Could not create stdout pipe.");
        case ChildProcess::StartError::StdoutConfigure:
            return Fail("Could not configure stdout pipe.");
        case ChildProcess::StartError::Launch:
            return Fail("Could not start .NET script host. Make sure dotnet is available on PATH.");
        case ChildProcess::StartError::ArgumentsTooLong:
            // Only project.json's texts can grow that long; say which and how long.
            return Fail("Could not start .NET script host: its command line is longer than the system allows "
                        "(mainClass is " + std::to_string(config.mainClass.size()) + " bytes, startScene " +
                        std::to_string(config.startScene.size()) + " bytes). Check mainClass and startScene in project.json.");
    }
    return AwaitReady();
}

bool ScriptHostProcess::Attach(const std::filesystem::path& projectRoot, std::uint64_t readEnd, std::uint64_t writeEnd) {
    state.projectRoot = projectRoot;
    std::string error;
    if (!child.Adopt(readEnd, writeEnd, error)) return Fail("--host-pipes: " + error);
    return AwaitReady();
}

bool ScriptHostProcess::AwaitReady() {
    WaitForLine(Token::Ready, kReadyTimeoutMs);
    if (!state.ready && HostGone()) {
        // A host that ended before READY and said why (an ERROR line) has been
        // reported by its own words; only a silent end needs ours.
        if (state.errorLines > 0) {
            ReleaseHeldLines(state, true);
            Shutdown();
            return false;
        }
        ReportDeath();
        Shutdown();
        return false;
    }
    ReleaseHeldLines(state, false);
    if (!state.ready) return Fail("Script host did not become ready.");
    LogInfo("C# script host started.");
    return true;
}

void ScriptHostProcess::SendStart() {
    WriteLine("START");
    lastSentAt = std::chrono::steady_clock::now();
    WaitForLine(Token::Started, kStartedTimeoutMs);
    // A breakpoint in the game's Load holds its answer.
    if (!state.started) WaitWhileHeld(Token::Started);
    AfterWait();
    // A game stuck in its Load is counted from START on.
    if (!state.started && !hostDied && state.extensions.Has(Extension::Frames)) unansweredSince = lastSentAt;
}

void ScriptHostProcess::RunFrame(float deltaTime, const InputState& input) {
    SendFrame(deltaTime, input);
    ReceiveFrame();
}

void ScriptHostProcess::RunFrame(float deltaTime) {
    static const InputState none;
    RunFrame(deltaTime, none);
}

void ScriptHostProcess::SendFrame(float deltaTime, const InputState& input) {
    // Queued lines and the FRAME line go in one write from one reused buffer;
    // swapping keeps the frame's lines for a recording without a copy.
    AppendFrameLine(queued, deltaTime, input);
    lastFrame.swap(queued);
    queued.clear();
    WriteFrame();
}

void ScriptHostProcess::SendRecordedFrame(std::string_view recorded) {
    queued.clear();
    lastFrame.assign(recorded);
    WriteFrame();
}

void ScriptHostProcess::WriteFrame() {
    // A frame's lines go whole or not at all: a host that got part of a frame, or
    // a FRAME line the runtime did not count, would answer for the wrong frame
    // from then on. A frame that is not sent is not counted and not recorded.
    if (!WriteLine(lastFrame)) {
        lastFrame.clear();
        return;
    }
    ++state.frameNumber;
    lastSentAt = std::chrono::steady_clock::now();
}

void ScriptHostProcess::ReceiveFrame() {
    // Nothing of the answer has been read before this point: the snapshot holds
    // the last frame until here.
    state.snapshot.ClearLists();
    state.frameEnded = false;
    ++state.framesReceived;
    frameLines = 0;
    WaitForLine(Token::EndFrame, kFrameTimeoutMs);
    const bool held = !state.frameEnded && WaitWhileHeld(Token::EndFrame);
    AfterWait();
    if (hostDied || !state.extensions.Has(Extension::Frames)) return;

    if (!state.frameEnded && !stalled && !held) {
        LogWarn("frame " + std::to_string(state.frameNumber) + ": the script host took longer than " +
                std::to_string(kFrameTimeoutMs) + " ms");
    }
    stalled = !state.frameEnded;
    TrackHang();
    if (state.gameFailure && !state.gameFailure->reported) {
        state.gameFailure->reported = true;
        std::string text;
        for (const std::string& line : DescribeGameFailure(*state.gameFailure)) {
            if (!text.empty()) text += '\n';
            text += line;
        }
        LogError(text);
    }
}

void ScriptHostProcess::TrackHang() {
    if (hang || hostDied) return;
    const auto now = std::chrono::steady_clock::now();
    if (state.frameEnded) {
        unansweredSince.reset();
        state.gameBusy.reset();
    } else if (!unansweredSince) {
        unansweredSince = lastSentAt;
    } else if (state.answersRead != answersAtLastLook || HostHeld()) {
        // A late answer is progress; time held by a debugger is nobody's fault.
        unansweredSince = now;
    }
    answersAtLastLook = state.answersRead;
    if (!unansweredSince || now - *unansweredSince < std::chrono::milliseconds(hangLimitMs)) return;
    hang = Hang{*unansweredSince, state.gameBusy};
    LogError("The game is not responding: " + DescribeHang().front());
}

std::vector<std::string> ScriptHostProcess::DescribeHang() const {
    if (!hang) return {};
    const auto now = std::chrono::steady_clock::now();
    const auto seconds = [&](std::chrono::steady_clock::time_point since) {
        char text[32];
        const double value = std::chrono::duration<double>(now - since).count();
        const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1).ptr;
        return std::string(text, end) + " s";
    };
    std::vector<std::string> lines;
    if (hang->busy) {
        const GameBusy& busy = *hang->busy;
        const std::string scene = busy.scene.empty() ? "" : " of scene \"" + busy.scene + "\"";
        lines.push_back(busy.where + scene + " has not returned for " + seconds(busy.since) + ".");
    } else {
        lines.push_back("the script host has not answered for " + seconds(hang->since) + ".");
    }
    lines.push_back("Is it stuck in an endless loop, or waiting for something that never comes?");
    return lines;
}

void ScriptHostProcess::AwaitLateAnswer() {
    if (!stalled || hang || hostDied || !child.IsRunning()) return;
    // Each pass either reads an answer (and the clock starts again) or gets
    // closer to the hang limit; a host has only so many frames to answer.
    while (!state.frameEnded && !hang && !hostDied) {
        WaitForLine(Token::EndFrame, 100);
        AfterWait();
        TrackHang();
    }
}

bool ScriptHostProcess::HostGone() { return child.OutputClosed() || child.HasExited(); }

// Stopped (a signal, a breakpoint), traced, or announced by the host itself: a
// held host answers late through no fault of the game, and is never taken for hung.
bool ScriptHostProcess::HostHeld() const { return state.debuggerAttached || child.IsHeld(); }

bool ScriptHostProcess::WaitWhileHeld(Token token) {
    bool held = false;
    // Every frame of the game arrives whole, however long the host was held: the
    // snapshot keeps what came, and the next FRAME waits for this one's end.
    while (!TokenSeen(token) && !child.OutputClosed() && HostHeld()) {
        held = true;
        // The window was closed meanwhile: the run ends without this frame.
        if (whileHeld && !whileHeld()) return true;
        FlushOutgoing();
        ReadAvailableLines(std::chrono::steady_clock::now() + std::chrono::milliseconds(kFrameTimeoutMs));
        // About a display refresh: the window is repainted at that pace meanwhile.
        child.WaitForOutput(15);
    }
    if (!held) return false;
    ++heldFrames;
    // Let go, the host finishes the frame it was making: the usual time for that.
    if (!TokenSeen(token) && !child.OutputClosed()) WaitForLine(token, kFrameTimeoutMs);
    return true;
}

void ScriptHostProcess::AfterWait() {
    ReportLeftOutHostLog(state);
    if (hostDied) return;
    if (child.IsRunning() && HostGone()) {
        ReportDeath();
        return;
    }
    // A host may end its frame and crash right after it: lines that just came
    // wait one more frame, to be logged as errors if it turns out to have died.
    ReleaseHeldLines(state, false, heldFromEarlierWaits);
    heldFromEarlierWaits = state.heldLines.size();
}

void ScriptHostProcess::ReportDeath() {
    hostDied = true;
    // A host that ended while a process it started holds the pipe open may have
    // written its last words after our last read: they are all in the pipe now.
    ReadAvailableLines(std::chrono::steady_clock::now() + std::chrono::milliseconds(kFrameTimeoutMs));
    const bool adopted = child.Adopted();
    // The output closes as the process ends; its exit status follows at once.
    if (!child.WaitForExit(1000)) child.Terminate();
    const std::optional<ChildProcess::ExitStatus>& exit = child.LastExit();
    const std::string headline =
        exit                ? "The script host exited unexpectedly (" + DescribeExitStatus(*exit) + ")."
        : adopted           ? "The game process that started the runtime closed its pipes (it ended or crashed)."
                            : "The script host closed its output and was ended.";
    LogError(headline);
    deathReport.clear();
    deathReport.push_back(headline);
    const std::size_t held = state.heldLines.size();
    // The head says what happened ("Stack overflow.", "Unhandled exception."); a
    // deep stack repeats itself below it.
    for (std::size_t i = 0; i < held && i < kMaxCrashLines; ++i) {
        deathReport.push_back(state.heldLines[i]);
    }
    ReleaseHeldLines(state, true);
    heldFromEarlierWaits = 0;
    child.Close();
}

void ScriptHostProcess::QueueLine(std::string_view line) {
    queued += line;
    queued += '\n';
}

void ScriptHostProcess::Shutdown() {
    if (!hostDied) ReleaseHeldLines(state, false);
    ReportLeftOutHostLog(state, true);
    heldFromEarlierWaits = 0;
    // Only a host that was launched and not yet reaped hears SHUTDOWN; a second
    // call finds it reaped and does nothing.
    if (child.IsRunning()) {
        WriteLine("SHUTDOWN");
        // Bytes still queued for a slow reader keep going out while we wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kShutdownTimeoutMs);
        bool exited = false;
        while (!(exited = child.WaitForExit(1)) && std::chrono::steady_clock::now() < deadline) FlushOutgoing();
        if (!exited) child.Terminate();
    }
    child.Close();
    outgoing.clear();
}

bool ScriptHostProcess::Fail(const std::string& message) {
    LogError(message);
    Shutdown();
    return false;
}

bool ScriptHostProcess::WriteLine(const std::string& line) {
    FlushOutgoing();
    if (child.InputClosed()) return false;
    // Whole lines only, so the host never reads half of one. A host that has
    // taken everything sent so far gets the next line whatever its length (a
    // long title, a replay's large frame); one that has not is not reading, and
    // what does not fit behind its backlog is not sent.
    if (!outgoing.empty() && outgoing.size() + line.size() + 1 > maxOutgoing) {
        ReportNotReading();
        return false;
    }
    outgoing += line;
    outgoing += '\n';
    FlushOutgoing();
    return true;
}

void ScriptHostProcess::FlushOutgoing() {
    if (outgoing.empty()) return;
    const std::size_t written = child.TryWrite(outgoing);
    outgoing.erase(0, written);
    // Bytes the pipe did not take are no sign of a host that does not read: a
    // long frame fills the pipe on its own. Only a line that finds no room is.
    if (child.InputClosed()) outgoing.clear();
}

void ScriptHostProcess::ReportNotReading() {
    if (reportedNotReading) return;
    reportedNotReading = true;
    LogWarn("script host is not reading its input; frames it has no room for are not sent");
}

bool ScriptHostProcess::TakeLine(std::string_view line) {
    // The lines that end a wait are never capped, numbered ends included.
    if (line.rfind("END_FRAME", 0) == 0 || line == "READY" || line == "STARTED") return true;
    if (++frameLines <= maxFrameLines) return true;
    if (!reportedFrameCap) {
        reportedFrameCap = true;
        LogWarn("Script host sent more than " + std::to_string(maxFrameLines) +
                " lines in one frame; the rest of that frame's lines were dropped.");
    }
    return false;
}

void ScriptHostProcess::ReadAvailableLines(std::chrono::steady_clock::time_point deadline) {
    char buffer[kReadChunk];
    // The deadline is checked per chunk: a host that writes faster than we read
    // would otherwise keep this loop, and the frame, going for ever.
    while (std::chrono::steady_clock::now() < deadline) {
        const std::size_t available = child.Available();
        if (available == 0) return;
        const std::size_t count = child.Read(buffer, std::min(available, sizeof buffer));
        if (count == 0) return;

        std::string_view incoming(buffer, count);
        if (discardingLongLine) {
            const std::size_t feed = incoming.find('\n');
            if (feed == std::string_view::npos) continue;
            incoming.remove_prefix(feed + 1);
            discardingLongLine = false;
        }
        // Bytes already pending hold no line feed: search only what just arrived.
        std::size_t searchFrom = pending.size();
        pending.append(incoming);

        std::size_t consumed = 0;
        for (;;) {
            const std::size_t feed = pending.find('\n', searchFrom);
            if (feed == std::string::npos) break;
            std::string_view line(pending.data() + consumed, feed - consumed);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            consumed = feed + 1;
            searchFrom = consumed;
            if (TakeLine(line)) HandleLine(state, line);
        }
        pending.erase(0, consumed);

        if (pending.size() > maxPending) {
            constexpr std::size_t mebibyte = 1024 * 1024;
            const std::string limit = maxPending % mebibyte == 0 ? std::to_string(maxPending / mebibyte) + " MiB"
                                                                 : std::to_string(maxPending) + " bytes";
            LogError("Script host sent a line longer than " + limit + "; it was dropped.");
            pending.clear();
            pending.shrink_to_fit();
            discardingLongLine = true;
        }
    }
}

bool ScriptHostProcess::TokenSeen(Token token) const {
    switch (token) {
        case Token::Ready: return state.ready;
        case Token::Started: return state.started;
        case Token::EndFrame: return state.frameEnded;
    }
    return false;
}

void ScriptHostProcess::WaitForLine(Token token, int limitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        FlushOutgoing();
        ReadAvailableLines(deadline);
        if (TokenSeen(token)) return;
        // A host that has gone never answers: stop waiting at once.
        if (HostGone()) return;
        // At most the 1 ms step of a polling wait, but it ends as soon as bytes arrive.
        child.WaitForOutput(1);
    }
}

}  // namespace Quorvane
