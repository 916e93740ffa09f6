/*
 * Sends one remote-control key code to the unit in a single command exchange.
 */
#include "RemoteKey.h"

#include "protocol/UnitProtocol.h"

namespace kdmtool {

void pressRemoteKey(kdm::DeviceLink &link, std::uint8_t keyCode)
{
    kdm::protocol::remoteKey(link.CommandReport, keyCode);
    kdm::exchangeCommandReport(link);
}

} // namespace kdmtool
