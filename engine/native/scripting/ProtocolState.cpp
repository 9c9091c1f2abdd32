/*
 * Implements the helpers every line parser shares: path costs and budgets, the texture memo,
 * one-time warnings and the host's log limits. ResolveTexture takes a text through declared ids, a
 * four-entry recent list and the hash memo, and only then to a fresh file-system resolution
 * charged to the frame's budget. StartFrameBudgets resets that budget whenever framesReceived
 * moves. LogHostLine throttles host output per second, and ReportLeftOutHostLog closes each second
 * and reports what was dropped.
 */
#include "scripting/ProtocolState.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <exception>

#include "core/Files.h"
#include "core/Log.h"
#include "scripting/PathLines.h"

namespace Quorvane {
namespace {

// Beyond this many distinct texture texts the memo starts over, so a host that
// invents a new name every frame cannot grow it without bound.
constexpr std::size_t kMaxRememberedTextures = 4096;
constexpr std::size_t kMaxRememberedCost = 8u * 1024u * 1024u;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

// "a/b.png" has 7 bytes and one separator: 7*2 + 64*2 = 142.
std::size_t PathCost(std::string_view text) {
    // A path object keeps each component apart as well as the whole text.
    const auto separators = static_cast<std::size_t>(std::count_if(text.begin(), text.end(), IsSeparator));
    return text.size() * 2 + 64 * (separators + 1);
}

bool PathTextAllowed(std::string_view text) {
    if (text.size() > kMaxPathBytes) return false;
    // Fewer than kMaxPathComponents separators means at most kMaxPathComponents components.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), IsSeparator)) < kMaxPathComponents;
}

void StartFrameBudgets(ProtocolState& state) {
    // budgetFrame and framesReceived both start at 0 with the counters at 0, so the first frame
    // needs no reset.
    if (state.budgetFrame == state.framesReceived) return;
    state.budgetFrame = state.framesReceived;
    state.resolvedCostThisFrame = 0;
    state.declaredCostThisFrame = 0;
}

TextSpan FramePathText(FrameSnapshot& snapshot, const ResolvedPath& path) {
    // The first use in a frame copies the text into the snapshot's buffer. Later uses in the same
    // generation return that span, which ClearLists makes stale by advancing the generation.
    if (path.frameGeneration != snapshot.generation) {
        path.frameGeneration = snapshot.generation;
        path.frameText = snapshot.AddString(path.Text());
    }
    return path.frameText;
}

const ResolvedPath* ResolveTexture(ProtocolState& state, std::string_view text) {
    if (state.extensions.Has(Extension::Paths) && IsPathId(text)) return DeclaredPath(state, text);
    for (const ProtocolState::RememberedTexture* recent : state.recentTextures) {
        if (recent != nullptr && recent->first == text) return &recent->second;
    }
    const auto remember = [&state](const ProtocolState::RememberedTexture& entry) {
        // Overwrites the four slots in turn, the one written longest ago first.
        state.recentTextures[state.nextRecentTexture++ % state.recentTextures.size()] = &entry;
        return &entry.second;
    };
    if (const auto found = state.resolvedTextures.find(text); found != state.resolvedTextures.end()) return remember(*found);
    // Resolving asks the file system about every component: a frame may resolve
    // only so much afresh, and no path may be absurdly long or deep.
    if (!PathTextAllowed(text)) {
        WarnOnce(state, "Dropped a line whose path is longer than " + std::to_string(kMaxPathBytes) + " bytes or deeper than " +
                            std::to_string(kMaxPathComponents) + " folders.");
        return nullptr;
    }
    StartFrameBudgets(state);
    const std::size_t cost = PathCost(text);
    // The cost is charged before resolving, so texts that then fail to resolve still use up the
    // frame's share.
    if (state.resolvedCostThisFrame + cost > kMaxResolvedCostPerFrame) {
        WarnOnce(state, "A frame named more new paths than the runtime resolves in a frame; lines naming the rest were "
                        "dropped.");
        return nullptr;
    }
    state.resolvedCostThisFrame += cost;
    const std::string key(text);
    ResolvedPath resolved;
    try {
        resolved.shared = SharedPath(ResolvePath(state.projectRoot, std::filesystem::path(key)));
    } catch (const std::exception&) {
        return nullptr;
    }
    // Counts both the text as the host named it, which is kept as the key, and the resolved text.
    resolved.cost = cost + PathCost(resolved.Text());
    if (state.resolvedTextures.size() >= kMaxRememberedTextures || state.rememberedCost + resolved.cost > kMaxRememberedCost) {
        // The recent slots point into memo nodes, so they must be emptied along with it; declared
        // ids hold their own copy of the shared path.
        state.resolvedTextures.clear();
        state.recentTextures.fill(nullptr);
        state.rememberedCost = 0;
    }
    state.rememberedCost += resolved.cost;
    // Map nodes do not move on rehash, so the pointer stored in the recent slots stays valid until
    // the next clear.
    return remember(*state.resolvedTextures.emplace(key, std::move(resolved)).first);
}

void LogHostLine(ProtocolState& state, HostLogLevel level, std::string_view message) {
    ReportLeftOutHostLog(state);
    ProtocolState::LogBudget& budget = state.logBudget;
    // A long line is charged only its cut length against the byte budget.
    const std::size_t bytes = std::min(message.size(), kMaxHostLogLineBytes);
    if (budget.lines >= kMaxHostLogLinesPerSecond || budget.bytes + bytes > kMaxHostLogBytesPerSecond) {
        ++budget.dropped;
        return;
    }
    ++budget.lines;
    budget.bytes += bytes;
    // A held line was cut when it was held; its note of the cut stays whole.
    const std::string text = message.size() > kMaxHostLogLineBytes + 64 ? CutText(message, kMaxHostLogLineBytes)
                                                                         : std::string(message);
    switch (level) {
        case HostLogLevel::Info: LogInfo(text); break;
        case HostLogLevel::Warn: LogWarn(text); break;
        case HostLogLevel::Error: LogError(text); break;
    }
}

void ReportLeftOutHostLog(ProtocolState& state, bool final) {
    ProtocolState::LogBudget& budget = state.logBudget;
    const auto now = std::chrono::steady_clock::now();
    // Within a second nothing happens unless final is set, so the counts keep building.
    if (!final && now - budget.start < std::chrono::seconds(1)) return;
    if (budget.dropped > 0) {
        LogWarn("The script host logged more than " + std::to_string(kMaxHostLogLinesPerSecond) + " lines or " +
                std::to_string(kMaxHostLogBytesPerSecond / 1024) + " KiB in a second; " + std::to_string(budget.dropped) +
                " of its lines were left out.");
    }
    // The counts reset at the end of each second, whether or not lines were dropped.
    budget = {};
    budget.start = now;
}

void WarnOnce(ProtocolState& state, const std::string& message) {
    // Bounded like the texture memo: a host cannot grow it without limit.
    if (state.reportedFaults.size() >= kMaxRememberedTextures) return;
    if (!state.reportedFaults.insert(message).second) return;
    LogWarn(message);
}

void ReportLineFault(ProtocolState& state, std::string_view tag, std::string_view fault) {
    WarnOnce(state, "Dropped a malformed " + std::string(tag) + " line: " + std::string(fault));
}

void ReleaseHeldLines(ProtocolState& state, bool asErrors, std::size_t count) {
    count = std::min(count, state.heldLines.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& line = state.heldLines[i];
        // A dying host's last words are few (see kMaxHeldLines) and all of them count.
        if (asErrors) {
            // Error lines bypass LogHostLine and its per-second budget.
            LogError("[ScriptHost] " + line);
        } else {
            LogHostLine(state, HostLogLevel::Info, "[ScriptHost] " + line);
        }
    }
    // The erase waits until after the loop because line refers into heldLines.
    state.heldLines.erase(state.heldLines.begin(), state.heldLines.begin() + static_cast<std::ptrdiff_t>(count));
}

}  // namespace Quorvane
