// Termination on Windows: a program of the GUI subsystem has no console and
// gets no console control events; logging off or shutting down reaches it as
// a close of its windows (WM_CLOSE, WM_ENDSESSION), which the windows handle
// as their own Exit, so nothing needs to be set up.
#include "ProgramLifetime.h"

namespace kdm::ui {

void exitOnTerminationSignals() {}

} // namespace kdm::ui
