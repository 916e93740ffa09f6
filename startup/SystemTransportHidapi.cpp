// On Linux the system's HID interfaces are hidraw nodes, reached through hidapi.
#include "UnitSystem.h"

#include "devicelink/HidapiTransport.h"

namespace kdm::startup {

std::unique_ptr<Transport> systemTransport()
{
    return std::make_unique<HidapiTransport>();
}

} // namespace kdm::startup
