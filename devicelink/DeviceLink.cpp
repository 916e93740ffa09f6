#include "DeviceLink.h"

#include "protocol/UnitProtocol.h"

#include <algorithm>
#include <utility>

namespace kdm {

namespace {

// A unit that floods reports must not keep a send from ever starting.
constexpr int MaxStaleReportsDrained = 64;

// Once the unit is held against other programs, the last reports of an
// exchange of theirs may still be on the wire (a line read's series); the
// unit sends a series back to back, well within this.
constexpr std::chrono::milliseconds OtherExchangesSettle{20};

std::string hex4(std::uint16_t value)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(4, '0');
    for (int i = 3; i >= 0; --i, value >>= 4)
        text[i] = digits[value & 0xF];
    return text;
}

} // namespace

DeviceLink::DeviceLink(Transport &transport, std::span<const UsbIdentity> identities)
    : m_transport(transport), m_identities(identities.begin(), identities.end())
{
    clearReply();
}

DeviceLink::~DeviceLink() = default;

std::int16_t DeviceLink::LocateDevice()
{
    m_unitFound = search() ? -1 : 0;
    return m_unitFound;
}

bool DeviceLink::search()
{
    dropHandles();
    m_unopenedUnits.clear();

    UsbIdentity identity;
    for (const InterfaceInfo &interface : m_transport.enumerate()) {
        if (!interface.identity) {
            diagnose("skipped " + interface.path + ": the system gives no identity");
            continue;
        }
        identity = *interface.identity;
        const std::string named = interface.path + " (" + hex4(identity.vendorId) + ":" + hex4(identity.productId) + ")";
        if (std::find(m_identities.begin(), m_identities.end(), identity) == m_identities.end()) {
            diagnose("skipped " + named + ": not an identity of the unit");
            continue;
        }
        OpenResult opened = m_transport.open(interface.path);
        if (!opened.handle) {
            diagnose("skipped " + named + ": cannot be opened for read/write: " + opened.error);
            m_unopenedUnits.push_back({interface.path, identity, opened.error});
            continue;
        }
        m_unitPath = interface.path;
        m_unitWriteHandle = std::move(opened.handle);
        break;
    }
    if (!m_unitWriteHandle)
        return false;
    m_searchAgain = false;

    m_unitCaps = m_unitWriteHandle->reportLengths();
    // The first match is the unit even when the second open fails; its
    // receives then read nothing, as a silent unit would.
    OpenResult second = m_transport.open(m_unitPath);
    m_unitReadHandle = std::move(second.handle);
    diagnose("unit " + hex4(identity.vendorId) + ":" + hex4(identity.productId) + " at " + m_unitPath + ", input " +
             std::to_string(m_unitCaps.input) + " bytes, output " + std::to_string(m_unitCaps.output) + " bytes" +
             (m_unitReadHandle ? "" : ", second open failed: " + second.error));
    return true;
}

void DeviceLink::SendOutputReport(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, std::uint8_t b4,
                                  std::uint8_t b5, std::uint8_t b6, std::uint8_t b7)
{
    SendOutputReport(CommandBytes8{b0, b1, b2, b3, b4, b5, b6, b7});
}

void DeviceLink::SendOutputReport(const CommandBytes8 &bytes, Reply reply)
{
    if (m_claimed) {
        diagnose("send refused: a flash stream holds the link");
        return;
    }
    send(bytes, reply);
}

void DeviceLink::ReceiveInputReport()
{
    if (m_claimed) {
        clearReply();
        return;
    }
    receive();
}

void DeviceLink::send(const CommandBytes8 &bytes, Reply reply)
{
    if (m_unitFound == 0)
        m_unitFound = LocateDevice();
    // A unit that went away is looked for again, as before it was first
    // found; never inside a flash stream, where the new unit would take the
    // rest of the stream as commands.
    if (m_unitFound == -1 && m_searchAgain && !m_claimed && !m_closed) {
        diagnose("searching again for the unit");
        static_cast<void>(search());
    }
    if (m_unitFound != -1 || !m_unitWriteHandle)
        return;
    m_sendRefused = !mayExchange();
    if (m_sendRefused) {
        ++m_sendsRefusedElsewhere;
        return;
    }

    drainStaleReports(std::chrono::milliseconds(0));
    std::vector<std::uint8_t> report(static_cast<std::size_t>(std::max(m_unitCaps.output, UnitMinimumLengths.output)),
                                     0);
    std::copy(bytes.begin(), bytes.end(), report.begin() + 1);
    if (!m_unitWriteHandle->write(report)) {
        unitGone("write failed");
        // Plugged in again already: the report goes to the unit that is there
        // now, if it may.
        if (m_claimed || m_closed || !search())
            return;
        m_sendRefused = !mayExchange();
        if (m_sendRefused) {
            ++m_sendsRefusedElsewhere;
            return;
        }
        if (!m_unitWriteHandle->write(report)) {
            unitGone("write failed again");
            return;
        }
    }
    if (reply == Reply::None)
        endExchange();
}

void DeviceLink::unitGone(const std::string &what)
{
    diagnose(what + ": the unit is gone; it is looked for again on the next send");
    dropHandles();
    m_searchAgain = true;
}

// Closing the handles lets go of the unit for other programs too.
void DeviceLink::dropHandles()
{
    m_unitWriteHandle.reset();
    m_unitReadHandle.reset();
    m_inExchange = false;
    // A new handle has to be held afresh; a refused hold stays refused.
    if (m_hold == Hold::Held)
        m_hold = Hold::Wanted;
}

void DeviceLink::receive()
{
    clearReply();
    // After a refused send the reports waiting are another program's.
    if (m_unitFound != -1 || !m_unitReadHandle || m_sendRefused || !mayExchange())
        return;
    m_replyReport.assign(static_cast<std::size_t>(std::max(m_unitCaps.input, UnitMinimumLengths.input)), 0);
    const std::span<std::uint8_t> report(m_replyReport.data(), static_cast<std::size_t>(std::max(m_unitCaps.input, 1)));
    const int count = m_unitReadHandle->read(report, ReadTimeout);
    m_replyArrived = count > 0;
    if (count == 0) {
        diagnose("no input report within 1000 ms");
    } else if (count < 0) {
        // A failed read may have left part of a report behind.
        std::fill(m_replyReport.begin(), m_replyReport.end(), 0);
        unitGone("read failed");
    }
    endExchange();
}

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

void DeviceLink::clearReply()
{
    m_replyArrived = false;
    m_replyReport.assign(static_cast<std::size_t>(UnitMinimumLengths.input), 0);
}

// A report that arrived after its receive had given up answers an earlier
// command (or another program's: each program that has the unit open gets
// every report). Taking it now would shift every later exchange by one, so
// whatever waits unread when a new command goes out is discarded, and so is
// whatever arrives before the line has been `quiet` for that long.
void DeviceLink::drainStaleReports(std::chrono::milliseconds quiet)
{
    if (!m_unitReadHandle)
        return;
    std::vector<std::uint8_t> scratch(static_cast<std::size_t>(std::max(m_unitCaps.input, UnitMinimumLengths.input)));
    int drained = 0;
    while (drained < MaxStaleReportsDrained && m_unitReadHandle->read(scratch, quiet) > 0)
        ++drained;
    if (drained > 0)
        diagnose("discarded " + std::to_string(drained) + " late input report(s)");
}

void DeviceLink::CloseHandles()
{
    dropHandles();
    m_closed = true;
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

void DeviceLink::diagnose(const std::string &text) const
{
    if (m_diagnostics)
        m_diagnostics(text);
}

} // namespace kdm
