#pragma once
// The "debug" extension's line. Includes scripting and the rooms below.

#include <string_view>

#include "scripting/WireProtocol.h"

namespace Quorvane {

// "XDEBUGGER|1" or "XDEBUGGER|0": a debugger is (no longer) attached to the host.
// Sent when that changes, at start or later, and always before the game's code
// runs for the frame, so the runtime knows before a breakpoint can stop the host.
void ParseDebuggerLine(ProtocolState& state, std::string_view line);

}  // namespace Quorvane
