// What Simulator.cpp asks of the system: one implementation per system
// (SimSettingsPosix.cpp, SimSettingsWindows.cpp), which also read the
// environment for settingsFromEnvironment(). Internal to sim/.
#pragma once

namespace kdm::sim::platform {

// This program's process id, as a trace's start lines show it.
int processId();

} // namespace kdm::sim::platform
