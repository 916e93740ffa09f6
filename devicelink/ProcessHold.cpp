// This process's hold on the unit against other processes, and the link
// taken for one flash stream: the twin of the hold a Windows handle makes of
// a named mutex (WindowsHidTransport), over whatever the transport's handle
// holds and exchanges with.
#include "DeviceLink.h"

#include <utility>

namespace kdm {

namespace {

// Once the unit is held against other programs, the last reports of an
// exchange of theirs may still be on the wire (a line read's series); the
// unit sends a series back to back, well within this.
constexpr std::chrono::milliseconds OtherExchangesSettle{20};

} // namespace

// Whether this process may talk to the open unit now. A process holding the
// unit always may; one that does not starts an exchange, which fails while
// another process holds the unit.
bool DeviceLink::mayExchange()
{
    if (m_holds > 0) {
        if (m_hold == Hold::Wanted)
            takeHold();
        return m_hold == Hold::Held;
    }
    if (!m_inExchange) {
        if (const std::optional<OtherProcess> other = m_unitWriteHandle->beginExchange()) {
            refuse(*other);
            return false;
        }
        m_inExchange = true;
    }
    return true;
}

void DeviceLink::takeHold()
{
    // A shared lock is not converted: a failed conversion would drop it.
    endExchange();
    if (const std::optional<OtherProcess> other = m_unitWriteHandle->holdAgainstOtherProcesses(HoldWait)) {
        m_hold = Hold::Refused;
        refuse(*other);
        return;
    }
    m_hold = Hold::Held;
    if (m_unitWriteHandle->reachableByOtherProcesses())
        drainStaleReports(OtherExchangesSettle);
}

void DeviceLink::letGo()
{
    if (m_hold == Hold::Held && m_unitWriteHandle)
        m_unitWriteHandle->releaseHold();
    m_hold = Hold::None;
}

void DeviceLink::endExchange()
{
    if (m_inExchange && m_unitWriteHandle)
        m_unitWriteHandle->endExchange();
    m_inExchange = false;
}

void DeviceLink::refuse(const OtherProcess &other)
{
    m_heldElsewhere = other;
    diagnose("send refused: another program" +
             (other.pid > 0 ? " (process " + std::to_string(other.pid) + ")" : std::string()) + " holds the unit");
}

std::optional<DeviceLink::Exclusive> DeviceLink::claimExclusive()
{
    if (m_claimed)
        return std::nullopt;
    m_claimed = true;
    return Exclusive(*this);
}

DeviceLink::UnitHold::UnitHold(DeviceLink &link) : m_link(&link)
{
    if (link.m_holds++ == 0)
        link.m_hold = Hold::Wanted;
}

DeviceLink::UnitHold::UnitHold(UnitHold &&other) noexcept : m_link(std::exchange(other.m_link, nullptr)) {}

DeviceLink::UnitHold::~UnitHold()
{
    if (m_link && --m_link->m_holds == 0)
        m_link->letGo();
}

DeviceLink::Exclusive::Exclusive(Exclusive &&other) noexcept
    : m_link(std::exchange(other.m_link, nullptr)), m_hold(std::move(other.m_hold))
{
}

DeviceLink::Exclusive::~Exclusive()
{
    if (m_link)
        m_link->m_claimed = false;
}

void DeviceLink::Exclusive::SendOutputReport(const CommandBytes8 &bytes)
{
    m_link->send(bytes, Reply::Expected);
}

void DeviceLink::Exclusive::ReceiveInputReport()
{
    m_link->receive();
}

} // namespace kdm
