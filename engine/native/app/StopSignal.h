#pragma once
// Ctrl+C and polite kills end the loop after a whole frame. App room: may include every room.

namespace Quorvane {

// Ctrl+C or a polite kill (SIGINT, SIGTERM) ends the loop the way a closed
// window does: after a whole frame, with the screenshot, recording and
// comparison still written.
void InstallStopSignalHandlers();
bool StopRequested();

}  // namespace Quorvane
