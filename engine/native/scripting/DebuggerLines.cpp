/*
 * Takes exactly one field after the tag, "0" or "1", into state.debuggerAttached; any other shape
 * is reported and changes nothing.
 */
#include "scripting/DebuggerLines.h"

namespace Quorvane {

void ParseDebuggerLine(ProtocolState& state, std::string_view line) {
    SplitFields(line, state.fields);
    if (state.fields.size() != 2 || (state.fields[1] != "0" && state.fields[1] != "1")) {
        ReportLineFault(state, "XDEBUGGER", "expected 1 or 0");
        return;
    }
    state.debuggerAttached = state.fields[1] == "1";
}

}  // namespace Quorvane
