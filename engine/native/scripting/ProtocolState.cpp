#include "scripting/ProtocolState.h"

#include <algorithm>
#include <exception>

#include "core/Files.h"
#include "core/Log.h"
#include "scripting/PathLines.h"

namespace Quorvane {
namespace {

// Beyond this many distinct texture texts the memo starts over, so a host that
// invents a new name every frame cannot grow it without bound.
constexpr std::size_t kMaxRememberedTextures = 4096;

}  // namespace

const ResolvedPath* ResolveTexture(ProtocolState& state, std::string_view text) {
    if (state.extensions.Has(Extension::Paths) && IsPathId(text)) return DeclaredPath(state, text);
    for (const ProtocolState::RememberedTexture* recent : state.recentTextures) {
        if (recent != nullptr && recent->first == text) return &recent->second;
    }
    const auto remember = [&state](const ProtocolState::RememberedTexture& entry) {
        state.recentTextures[state.nextRecentTexture++ % state.recentTextures.size()] = &entry;
        return &entry.second;
    };
    if (const auto found = state.resolvedTextures.find(text); found != state.resolvedTextures.end()) return remember(*found);
    const std::string key(text);
    ResolvedPath resolved;
    try {
        resolved.path = ResolvePath(state.projectRoot, std::filesystem::path(key));
        resolved.text = PathToString(resolved.path);
        resolved.shared = SharedPath(resolved.path);
    } catch (const std::exception&) {
        return nullptr;
    }
    if (state.resolvedTextures.size() >= kMaxRememberedTextures) {
        state.resolvedTextures.clear();
        state.recentTextures.fill(nullptr);
    }
    return remember(*state.resolvedTextures.emplace(key, std::move(resolved)).first);
}

void ReportLineFault(ProtocolState& state, std::string_view tag, std::string_view fault) {
    std::string key(tag);
    key += ": ";
    key += fault;
    // Bounded like the texture memo: a host cannot grow it without limit.
    if (state.reportedFaults.size() >= kMaxRememberedTextures) return;
    if (!state.reportedFaults.insert(key).second) return;
    LogWarn("Dropped a malformed " + std::string(tag) + " line: " + std::string(fault));
}

void ReleaseHeldLines(ProtocolState& state, bool asErrors, std::size_t count) {
    count = std::min(count, state.heldLines.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& line = state.heldLines[i];
        if (asErrors) {
            LogError("[ScriptHost] " + line);
        } else {
            LogInfo("[ScriptHost] " + line);
        }
    }
    state.heldLines.erase(state.heldLines.begin(), state.heldLines.begin() + static_cast<std::ptrdiff_t>(count));
}

}  // namespace Quorvane
