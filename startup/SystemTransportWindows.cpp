// On Windows the system's HID interfaces come from its HID class driver.
#include "UnitSystem.h"

#include "devicelink/WindowsHidTransport.h"

namespace kdm::startup {

std::unique_ptr<Transport> systemTransport()
{
    return std::make_unique<WindowsHidTransport>();
}

} // namespace kdm::startup
