// The link's report exchange: what SendOutputReport and ReceiveInputReport
// do with the open unit. The search is DeviceSearch.cpp's, the hold
// against other processes ProcessHold.cpp's.
#include "DeviceLink.h"

#include "protocol/UnitProtocol.h"

#include <algorithm>
#include <utility>

namespace kdm {

namespace {

// A unit that floods reports must not keep a send from ever starting.
constexpr int MaxStaleReportsDrained = 64;

} // namespace

DeviceLink::DeviceLink(Transport &transport, std::span<const UsbIdentity> identities)
    : m_transport(transport), m_identities(identities.begin(), identities.end())
{
    clearReply();
}

DeviceLink::~DeviceLink() = default;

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

void DeviceLink::diagnose(const std::string &text) const
{
    if (m_diagnostics)
        m_diagnostics(text);
}

} // namespace kdm
