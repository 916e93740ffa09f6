// Windows tells of arriving devices through window messages or configuration
// manager callbacks; kdmctl does not listen to either yet, so it waits for
// simulated units only.
#include "UnitSystem.h"

namespace kdm::startup {

std::unique_ptr<UnitEvents> systemUnitEvents(std::string &error)
{
    error = "waiting for units is not available for the system's devices on Windows yet; "
            "simulated units (KDM9_SIM_HOTPLUG) can be waited for";
    return nullptr;
}

} // namespace kdm::startup
