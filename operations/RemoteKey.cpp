#include "RemoteKey.h"

#include "Refusals.h"

#include "protocol/UnitProtocol.h"

namespace kdm::operations {

sequence::Outcome<sequence::Done> pressRemoteKey(DeviceLink &link, std::uint8_t keyCode)
{
    const RefusalWatch refusals(link);
    protocol::remoteKey(link.CommandReport, keyCode);
    exchangeCommandReport(link);
    return unlessRefused<sequence::Done>(refusals, sequence::Done{});
}

} // namespace kdm::operations
