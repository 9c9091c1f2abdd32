/*
 * Queues the texture named by an XPRELOAD line: the text after the first bar is resolved as a
 * sprite path, and its shared path is appended to state.preloads, up to kMaxPendingPreloads.
 */
#include "scripting/PreloadLines.h"

#include <string>

namespace Quorvane {

void ParsePreloadLine(ProtocolState& state, std::string_view line) {
    const std::string_view path = line.substr(line.find('|') + 1);
    if (path.empty()) {
        ReportLineFault(state, "XPRELOAD", "expected a texture path");
        return;
    }
    if (state.preloads.size() >= kMaxPendingPreloads) {
        ReportLineFault(state, "XPRELOAD", "more than " + std::to_string(kMaxPendingPreloads) + " textures asked for at once");
        return;
    }
    // A path that cannot be resolved has been warned about there.
    if (const ResolvedPath* resolved = ResolveTexture(state, path)) state.preloads.push_back(resolved->shared);
}

}  // namespace Quorvane
