/*
 * Sends one remote key press as a single CommandReport exchange run through guardedExchanges; the
 * reply is never looked at.
 */
#include "RemoteKey.h"

#include "devicelink/RefusalGuard.h"
#include "protocol/UnitProtocol.h"

namespace kdm::operations {

sequence::Outcome<sequence::Done> pressRemoteKey(DeviceLink &link, std::uint8_t keyCode)
{
    return guardedExchanges(link, [&]() -> sequence::Outcome<sequence::Done> {
        protocol::remoteKey(link.CommandReport, keyCode);
        exchangeCommandReport(link);
        return sequence::Done{};
    });
}

} // namespace kdm::operations
