#include "scripting/ReloadLines.h"

#include "core/Utf8.h"

namespace Quorvane {

void ParseReloadedLine(ProtocolState& state, std::string_view line) {
    const std::string_view text = line.substr(line.find('|') + 1);
    if (text.empty()) {
        ReportLineFault(state, "XRELOADED", "expected what was reloaded");
        return;
    }
    // A runtime that does not take them (no overlay) must not collect them for ever.
    if (state.reloadReports.size() >= kMaxReloadReports) state.reloadReports.erase(state.reloadReports.begin());
    state.reloadReports.emplace_back(text.substr(0, Utf8Prefix(text, kMaxReloadReportBytes)));
}

}  // namespace Quorvane
