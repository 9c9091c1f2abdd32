#pragma once
// The "reload" extension's host-to-runtime line. Includes scripting and the rooms below.

#include <string_view>

#include "scripting/WireProtocol.h"

namespace Quorvane {

// "XRELOADED|text": the host reloaded the game's code; text says what and how long it
// took. Kept (the last kMaxReloadReports, each cut at kMaxReloadReportBytes) until
// the runtime takes them, to say on the console and in its overlay.
void ParseReloadedLine(ProtocolState& state, std::string_view line);

}  // namespace Quorvane
