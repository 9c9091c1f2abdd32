#pragma once
// What the protocol remembers between lines: the frame being received, the
// conversation's flags, the memo of resolved paths and the faults reported.
// Every extension's parser reads and writes it. Includes scripting and the rooms below.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/StringHash.h"
#include "scripting/Extensions.h"
#include "scripting/FrameLines.h"
#include "scripting/FrameSnapshot.h"

namespace Quorvane {

// A texture, font or sound path as a host named it, resolved once. Declared ids
// and the memo share one copy of it.
struct ResolvedPath {
    SharedPath shared;      // the path and its UTF-8 text (the renderer's cache key)
    std::size_t cost = 0;   // roughly the bytes it holds, for the budgets of the memo and of declarations
    // Where this frame's string buffer holds the text, once a line has named it:
    // a million lines naming one path add it once.
    mutable std::uint64_t frameGeneration = 0;
    mutable TextSpan frameText;

    const std::string& Text() const { return shared.Text(); }
    bool Empty() const { return shared.Identity() == nullptr; }
};

// The path's text in the frame's string buffer, added on its first use in the frame.
TextSpan FramePathText(FrameSnapshot& snapshot, const ResolvedPath& path);

// What received lines act on: the snapshot and the three conversation flags.
struct ProtocolState {
    FrameSnapshot snapshot;
    bool ready = false;
    bool started = false;
    bool frameEnded = false;
    std::filesystem::path projectRoot;  // base of relative sprite textures

    // Texture text -> resolved path. Hosts repeat the same few texture texts
    // every frame; resolving each costs file-system calls.
    std::unordered_map<std::string, ResolvedPath, StringHash, std::equal_to<>> resolvedTextures;
    // The last few memo entries found, tried before hashing: a busy frame cycles
    // through a handful of textures. Entries point into the memo's nodes, which
    // stay put until the memo starts over (and these with it).
    using RememberedTexture = std::pair<const std::string, ResolvedPath>;
    std::array<const RememberedTexture*, 4> recentTextures{};
    std::size_t nextRecentTexture = 0;
    std::vector<std::string_view> fields;  // scratch, reused line after line
    std::size_t rememberedCost = 0;  // of the memo's entries
    // Extension "paths": id -> path, declared with XPATH; empty = not declared.
    std::vector<ResolvedPath> declaredPaths;
    std::size_t declaredCost = 0;  // of all live declarations
    // Frames received so far (advanced by the process at each frame's answer):
    // budgets per frame start over when it moves.
    std::uint64_t framesReceived = 0;
    std::uint64_t budgetFrame = 0;
    std::size_t resolvedCostThisFrame = 0;  // paths resolved afresh (file-system work)
    std::size_t declaredCostThisFrame = 0;  // XPATH declarations

    // What the host declared with its EXTENSIONS line; empty for a host that did not.
    ExtensionSet extensions;
    // "TAG: fault" texts already warned about, so a bad line repeated every frame
    // costs one warning, not one per frame.
    std::unordered_set<std::string> reportedFaults;

    // Extension "frames": the number of the last FRAME line sent (from 1), a QUIT
    // received, and the game's first unhandled exception.
    std::uint64_t frameNumber = 0;
    bool quitRequested = false;
    std::optional<GameFailure> gameFailure;
    // STARTED and END_FRAME lines read, late ones included: a host that sends
    // them is slow, not stuck.
    std::uint64_t answersRead = 0;
    // The callback the game is stuck in, as the host's watchdog last saw it.
    std::optional<GameBusy> gameBusy;
    // Extension "debug": a debugger is attached to the host, which may therefore
    // stop at any moment for as long as its user likes.
    bool debuggerAttached = false;
    // Extension "reload": what the host reloaded (XRELOADED), until the runtime takes it.
    std::vector<std::string> reloadReports;
    // Extension "preload": textures to decode ahead of their first draw, until taken.
    std::vector<SharedPath> preloads;

    // ERROR lines and LOG lines of level Error received: a host that dies after
    // saying why needs no second message.
    std::size_t errorLines = 0;
    // When set, lines that match no command wait in heldLines (see
    // ReleaseHeldLines): if the host turns out to have died, they are its crash
    // output and are logged as errors instead of as information.
    bool holdUnknownLines = false;
    std::vector<std::string> heldLines;

    // The host's own log output within the current second (see LogHostLine).
    struct LogBudget {
        std::chrono::steady_clock::time_point start{};
        std::size_t lines = 0;
        std::size_t bytes = 0;
        std::size_t dropped = 0;
    } logBudget;
};

// Textures asked for with XPRELOAD and not yet taken, at most.
inline constexpr std::size_t kMaxPendingPreloads = 4096;
// Reload reports kept until taken, and the bytes of each.
inline constexpr std::size_t kMaxReloadReports = 8;
inline constexpr std::size_t kMaxReloadReportBytes = 512;

// What a host's log lines (LOG, ERROR, lines of no command) may print: each line
// is cut at kMaxHostLogLineBytes, and past the lines or bytes of a second the
// rest of that second is left out and counted, then said in one warning.
inline constexpr std::size_t kMaxHostLogLineBytes = 8 * 1024;
inline constexpr std::size_t kMaxHostLogLinesPerSecond = 1000;
inline constexpr std::size_t kMaxHostLogBytesPerSecond = 256 * 1024;
enum class HostLogLevel { Info, Warn, Error };
void LogHostLine(ProtocolState& state, HostLogLevel level, std::string_view message);
// Says how many lines were left out once their second is over (or at once when
// final); called after each wait so the count comes even if the host falls silent.
void ReportLeftOutHostLog(ProtocolState& state, bool final = false);

// Logs the first count held lines (all by default), at Error level when the host
// has died, else at Info as any unknown line; then forgets them.
void ReleaseHeldLines(ProtocolState& state, bool asErrors, std::size_t count = SIZE_MAX);

// Logs message as a warning the first time only.
void WarnOnce(ProtocolState& state, const std::string& message);
// One warning per kind of fault: "Dropped a malformed TAG line: fault".
void ReportLineFault(ProtocolState& state, std::string_view tag, std::string_view fault);

// Texture, font and sound texts longer or deeper than these are refused: resolving
// one asks the file system about each of its components.
inline constexpr std::size_t kMaxPathBytes = 4096;
inline constexpr std::size_t kMaxPathComponents = 128;
// What paths resolved afresh may cost in one frame; beyond it they are refused
// until the next frame (a game's first frame names a few thousand at most).
inline constexpr std::size_t kMaxResolvedCostPerFrame = 8u * 1024u * 1024u;

// Roughly the memory a resolved path of this text holds (its text and components).
std::size_t PathCost(std::string_view text);
// Within kMaxPathBytes and kMaxPathComponents.
bool PathTextAllowed(std::string_view text);
// Starts the per-frame budgets over when a new frame's answer is being read.
void StartFrameBudgets(ProtocolState& state);

// The resolved form of a texture or font text, memoised; null when the file
// system cannot resolve it, the text is too long or deep, or the frame has
// resolved its share of new paths.
const ResolvedPath* ResolveTexture(ProtocolState& state, std::string_view text);

}  // namespace Quorvane
