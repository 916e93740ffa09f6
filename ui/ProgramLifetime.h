// How a windowed program ends: at once from its main window, or on an
// interrupt or termination signal.
#pragma once

namespace kdm::ui {

// Ends the program at once: every window disappears and the event loop ends,
// without any window's close handling. Pending sequences unwind on a link
// whose handles the caller has closed.
void endProgramAtOnce();

// Ends the event loop when the process gets SIGINT, SIGTERM or SIGHUP, so
// that the program ends the way its own Exit does (and the simulated flash
// is saved).
void exitOnTerminationSignals();

} // namespace kdm::ui
