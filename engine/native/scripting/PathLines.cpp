/*
 * Handles the "paths" extension: XPATH lines bind a numeric id to a texture path, and texture
 * fields of the form "#id" are looked up here. A declaration is checked for form, size and the
 * per-frame and total cost budgets, then resolved through ResolveTexture's memo. It is stored in
 * state.declaredPaths at its id, so an id outlives the memo starting over.
 */
#include "scripting/PathLines.h"

#include <charconv>
#include <string>

namespace Quorvane {

// "#12" passes; "#", "12" and "#1a" do not.
bool IsPathId(std::string_view text) {
    if (text.size() < 2 || text.front() != '#') return false;
    for (char c : text.substr(1)) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

void ParsePathLine(ProtocolState& state, std::string_view line) {
    // The path is the rest of the line after the id, "|" included.
    const std::string_view rest = line.substr(6);
    const std::size_t bar = rest.find('|');
    if (bar == std::string_view::npos) {
        ReportLineFault(state, "XPATH", "expected an id and a path");
        return;
    }
    const std::string_view idText = rest.substr(0, bar);
    const std::string_view path = rest.substr(bar + 1);
    std::int32_t id = -1;
    // from_chars takes no plus sign or spaces, and the end check refuses trailing text, so "12x"
    // fails. "-1" parses but fails the range check.
    const auto result = std::from_chars(idText.data(), idText.data() + idText.size(), id, 10);
    if (result.ec != std::errc() || result.ptr != idText.data() + idText.size() || id < 0 || id > kMaxPathId) {
        ReportLineFault(state, "XPATH", "id must be a whole number from 0 to 65535");
        return;
    }
    // A path that is itself "#id" is refused, so a declaration never points at another
    // declaration.
    if (path.empty() || IsPathId(path)) {
        ReportLineFault(state, "XPATH", "path must be a file path, not empty and not an id");
        return;
    }
    if (!PathTextAllowed(path)) {
        ReportLineFault(state, "XPATH", "path is longer than " + std::to_string(kMaxPathBytes) + " bytes or deeper than " +
                                            std::to_string(kMaxPathComponents) + " folders");
        return;
    }
    // What one frame and all declarations together may hold is bounded; an id
    // redeclared gives back what its old path held.
    StartFrameBudgets(state);
    const auto index = static_cast<std::size_t>(id);
    // Redeclaring an id frees its old cost: with 100 declared in all, an old cost of 40 and a new
    // one of 60, the total becomes 120.
    const std::size_t replaced = index < state.declaredPaths.size() ? state.declaredPaths[index].cost : 0;
    const std::size_t cost = PathCost(path);
    if (state.declaredCostThisFrame + cost > kMaxDeclaredCostPerFrame) {
        ReportLineFault(state, "XPATH", "one frame declared more paths than the runtime takes in a frame; "
                                        "the rest were dropped (declare them over several frames)");
        return;
    }
    if (state.declaredCost - replaced + cost > kMaxDeclaredCost) {
        ReportLineFault(state, "XPATH", "the declared paths hold more than the runtime keeps; the rest were dropped");
        return;
    }
    // Resolved through the memo like any path, then shared: the memo may start
    // over, a declared id must not.
    const ResolvedPath* resolved = ResolveTexture(state, path);
    if (resolved == nullptr) {
        ReportLineFault(state, "XPATH", "path cannot be resolved");
        return;
    }
    // The budgets are charged only once resolution succeeds, so a refused declaration leaves the
    // state as it was.
    state.declaredCostThisFrame += cost;
    if (state.declaredPaths.size() <= index) state.declaredPaths.resize(index + 1);
    ResolvedPath& declared = state.declaredPaths[index];
    state.declaredCost = state.declaredCost - replaced + cost;
    declared.shared = resolved->shared;
    declared.cost = cost;
    // Zero never equals a snapshot generation, which starts at 1 and only grows. The next
    // FramePathText therefore adds the new text instead of reusing the old path's span.
    declared.frameGeneration = 0;
}

const ResolvedPath* DeclaredPath(ProtocolState& state, std::string_view text) {
    std::size_t id = 0;
    // Parses after the "#", which callers have checked with IsPathId. An id too large for size_t
    // fails here and is reported like an undeclared one.
    const auto result = std::from_chars(text.data() + 1, text.data() + text.size(), id, 10);
    if (result.ec == std::errc() && id < state.declaredPaths.size() && !state.declaredPaths[id].Empty()) {
        return &state.declaredPaths[id];
    }
    ReportLineFault(state, "XPATH", "a line named an id that was not declared");
    return nullptr;
}

}  // namespace Quorvane
