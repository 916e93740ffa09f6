// Diagnostic logging categories, off by default; switch them on with for
// example QT_LOGGING_RULES="kdm.*.debug=true".
#pragma once

#include <QLoggingCategory>

#include <functional>
#include <string_view>

namespace kdm::ui {

Q_DECLARE_LOGGING_CATEGORY(linkLog)  // "kdm.link": discovery and exchanges
Q_DECLARE_LOGGING_CATEGORY(simLog)   // "kdm.sim": the simulated unit's settings
Q_DECLARE_LOGGING_CATEGORY(flashLog) // "kdm.flash": download steps
Q_DECLARE_LOGGING_CATEGORY(powerLog) // "kdm.power": the sleep inhibitor while flash is written

// A diagnostics hook for plain C++ code that logs each text to `category` at
// debug level.
std::function<void(std::string_view)> debugLogTo(const QLoggingCategory &(*category)());

} // namespace kdm::ui
