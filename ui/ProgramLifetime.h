// How a windowed program ends: at once from its main window, or on an
// interrupt or termination signal.
#pragma once

#include <string>
#include <vector>

namespace kdm::ui {

// Ends a program before its first window, for what makes it unable to run
// (simulator settings that cannot be read): each line goes to standard error
// and into one message box. Returns the program's exit status, 2 as for a
// command line's usage error. A QApplication must exist.
int refuseToStart(const std::vector<std::string> &reasons);

// Ends the program at once: every window disappears and the event loop ends,
// without any window's close handling. Pending sequences unwind on a link
// whose handles the caller has closed.
void endProgramAtOnce();

// Ends the event loop when the process gets SIGINT, SIGTERM or SIGHUP, so
// that the program ends the way its own Exit does (and the simulated flash
// is saved).
void exitOnTerminationSignals();

} // namespace kdm::ui
