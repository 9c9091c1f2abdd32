#pragma once
// The "preload" extension's line. Includes scripting and the rooms below.

#include <string_view>

#include "scripting/WireProtocol.h"

namespace Quorvane {

// "XPRELOAD|path": decode this texture now, before a frame draws it. The path is the
// rest of the line, resolved as a sprite's texture path is (an id of the "paths"
// extension too). Kept until the runtime takes it, at most kMaxPendingPreloads.
void ParsePreloadLine(ProtocolState& state, std::string_view line);

}  // namespace Quorvane
