// The unopened-unit notice's advice for a permission, in the system's own
// terms: one text per system (UnitAccessTextsPosix.cpp, ...Windows.cpp), in
// the notice's translation context. A line that starts with four spaces is a
// command to run, shown whole on a line of its own.
#pragma once

namespace kdm::ui {

extern const char *const GrantAccessText;

} // namespace kdm::ui
