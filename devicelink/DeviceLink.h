// The device link: finds the KDM-9 among the HID interfaces, opens it, and
// moves 8-byte command reports out and input reports in.
//
// A link talks to one unit, from one thread at a time. A windowed program has
// one link for its whole run, used on its user-interface thread only; kdmctl
// has one per unit it works on, each used by that unit's thread alone.
//
// The exchanges report no error: a missing unit, a failed write and a lost
// reply all reach callers as an all-zero ReplyReport, and each caller judges
// the reply bytes. What the bytes cannot tell is told beside them: whether a
// reply arrived (replyArrived), the units the search could not open
// (unopenedUnits), and the sends another program's hold refused, which an
// operation judges through guardedExchanges (RefusalGuard.h).
#pragma once

#include "DeviceSearch.h"
#include "Transport.h"
#include "protocol/UnitProtocol.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kdm {

class DeviceLink {
public:
    static constexpr std::chrono::milliseconds ReadTimeout{1000};

    // `identities` are the (vendor, product) pairs this program accepts as the
    // unit; the link keeps a copy. The transport must outlive the link.
    DeviceLink(Transport &transport, std::span<const UsbIdentity> identities);
    ~DeviceLink();
    DeviceLink(const DeviceLink &) = delete;
    DeviceLink &operator=(const DeviceLink &) = delete;

    // Searches the interfaces in the transport's order and opens the first one
    // whose identity is accepted: once for writes (and the length queries),
    // once more for reads (findUnits, then openFound). Identities are taken
    // from the system's list, so no other interface is ever opened; one whose
    // identity the list does not give, or an accepted one that cannot be
    // opened, is skipped. Returns -1 and sets UnitFound to -1 when a unit was
    // opened, 0 otherwise (then no handle stays open). While a unit is open it
    // searches nothing and opens nothing: the unit stays open, held as it was,
    // and it returns -1.
    std::int16_t LocateDevice();

    // Takes over a unit that a search found and opened (findUnits), as
    // LocateDevice takes the one its own search opened: its handle is the
    // handle for writes, and the unit is opened once more for reads.
    // UnitFound becomes -1. False, with nothing taken, when a unit is open
    // already or `unit` has no handle.
    bool openFound(FoundUnit unit);

    // An accepted interface that the last search could not open, and why.
    struct UnopenedUnit {
        std::string path;
        UsbIdentity identity;
        std::string error;
    };
    const std::vector<UnopenedUnit> &unopenedUnits() const { return m_unopenedUnits; }

    // Sends one output report: report ID 0, the eight bytes, zeros up to the
    // unit's output report length. While no unit is open it first searches;
    // if that fails nothing is sent. A failed write, or a failed read, means
    // the unit has gone (unplugged, switched off): its handles are closed and,
    // outside a flash stream, the link searches again, at once after a failed
    // write (the report then goes to a unit plugged back in) and otherwise on
    // the next send. UnitFound stays -1 meanwhile.
    //
    // A command whose reply is read next must say nothing more; one that the
    // unit does not answer says Reply::None, so that other programs need not
    // wait for a receive that never comes.
    enum class Reply { Expected, None };
    void SendOutputReport(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, std::uint8_t b4,
                          std::uint8_t b5, std::uint8_t b6, std::uint8_t b7);
    void SendOutputReport(const CommandBytes8 &bytes, Reply reply = Reply::Expected);

    // Replaces ReplyReport with a new all-zero buffer and reads the next input
    // report into it, waiting at most ReadTimeout. With no unit open it
    // returns at once. When nothing arrives in time, or the unit is gone,
    // ReplyReport stays all zero (report ID included).
    void ReceiveInputReport();

    // The shared command buffer: zero at start, never cleared. A command sets
    // only the bytes it defines; the rest go out as the previous command left them.
    CommandBytes8 CommandReport{};

    // The last input report read, or zeros: index 0 is the report ID, index n
    // is reply byte n. Always at least 65 bytes long, so reply bytes 1 to 64
    // can be read whatever the unit's input report length.
    const std::vector<std::uint8_t> &ReplyReport() const { return m_replyReport; }

    // Whether the last ReceiveInputReport got an input report. False when it
    // timed out, the read failed, no unit is open or another caller holds the
    // link: an all-zero ReplyReport alone cannot tell a silent unit from one
    // that sent zeros (a black picture line).
    bool replyArrived() const { return m_replyArrived; }

    // -1 once a unit has been opened (it stays -1 for the run), 0 before.
    std::int16_t UnitFound() const { return m_unitFound; }

    // Report lengths of the opened unit; zeros while none is open.
    ReportLengths UnitCaps() const { return m_unitCaps; }

    // Closes both handles when the program ends. UnitFound stays -1, and later
    // sends neither search nor reach the unit and receives return zeros at once.
    void CloseHandles();

    // Other programs can open the same unit (hidraw allows it). While a
    // process holds the unit, the other processes' sends to it are refused:
    // nothing goes out, and the receives that follow give an all-zero
    // ReplyReport at once, as for a lost exchange. A process that does not
    // hold the unit keeps it from being taken for as long as one exchange
    // lasts, from its send to the end of the receive that follows, so a hold
    // begins only between other programs' exchanges.
    //
    // The hold is taken at the first send inside it, when the unit is open,
    // waiting up to HoldWait for another program's exchange to end. One that
    // cannot be taken refuses every send and receive until it ends, even when
    // the other program lets go meanwhile: a sequence never runs on from its
    // middle. Holds nest; the unit is let go when the last ends.
    static constexpr std::chrono::milliseconds HoldWait = 2 * ReadTimeout;

    class UnitHold {
    public:
        UnitHold(UnitHold &&other) noexcept;
        UnitHold &operator=(UnitHold &&) = delete;
        ~UnitHold();
        // Another process held the unit when this hold was taken: nothing
        // sent inside it reaches the unit.
        bool refused() const { return m_link && m_link->m_hold == Hold::Refused; }

    private:
        friend class DeviceLink;
        explicit UnitHold(DeviceLink &link);
        DeviceLink *m_link;
    };

    // Holds the unit against other processes, for a sequence that must not
    // be interleaved (an update run from its first record to its last).
    [[nodiscard]] UnitHold holdUnit() { return UnitHold(*this); }

    // The other process that held the unit when one of this link's sends was
    // last refused; nullopt while none was. Never cleared.
    const std::optional<OtherProcess> &heldElsewhere() const { return m_heldElsewhere; }
    // How many sends another program's hold has refused so far: an operation
    // that sees it grow knows that part of it never reached the unit.
    std::uint64_t sendsRefusedElsewhere() const { return m_sendsRefusedElsewhere; }

    // A flash data stream must reach the unit with nothing in between. While an
    // Exclusive is held, only its own send and receive reach the unit; every
    // other SendOutputReport sends nothing and every other ReceiveInputReport
    // leaves ReplyReport all zero at once. At most one Exclusive exists at a
    // time. It also holds the unit against other processes (UnitHold).
    class Exclusive {
    public:
        Exclusive(Exclusive &&other) noexcept;
        Exclusive &operator=(Exclusive &&) = delete;
        ~Exclusive();
        void SendOutputReport(const CommandBytes8 &bytes);
        void ReceiveInputReport();
        bool refused() const { return m_hold.refused(); }
        // A write or read failed while it was held: the unit has gone
        // (unplugged, switched off), and nothing more reaches it.
        bool unitGone() const { return !m_link->m_unitWriteHandle; }

    private:
        friend class DeviceLink;
        explicit Exclusive(DeviceLink &link) : m_link(&link), m_hold(link) {}
        DeviceLink *m_link;
        UnitHold m_hold;
    };

    // Takes the link for one caller; nullopt when another caller holds it.
    [[nodiscard]] std::optional<Exclusive> claimExclusive();
    bool isClaimed() const { return m_claimed; }

    // Receives one line of text per notable event of discovery and exchange
    // (interfaces skipped, unit opened, write failures, time-outs). Optional.
    void setDiagnostics(std::function<void(std::string_view)> sink) { m_diagnostics = std::move(sink); }

private:
    enum class Hold {
        None,    // no hold of this process
        Wanted,  // a hold, to be taken at its first send
        Held,    // taken: other processes are refused
        Refused, // another process had it: nothing of this hold reaches the unit
    };

    // The search (DeviceSearch.cpp): only while no unit is open.
    bool search();
    // The exchange (DeviceLink.cpp).
    void unitGone(const std::string &what);
    void dropHandles();
    void send(const CommandBytes8 &bytes, Reply reply);
    void receive();
    void clearReply();
    void drainStaleReports(std::chrono::milliseconds quiet);
    void diagnose(const std::string &text) const;
    // The hold against other processes (ProcessHold.cpp).
    bool mayExchange();
    void takeHold();
    void letGo();
    void endExchange();
    void refuse(const OtherProcess &other);

    Transport &m_transport;
    std::vector<UsbIdentity> m_identities;
    std::int16_t m_unitFound = 0;
    std::unique_ptr<HidHandle> m_unitWriteHandle;
    std::unique_ptr<HidHandle> m_unitReadHandle;
    std::string m_unitPath;
    ReportLengths m_unitCaps;
    std::vector<UnopenedUnit> m_unopenedUnits;
    std::vector<std::uint8_t> m_replyReport;
    bool m_replyArrived = false;
    bool m_claimed = false;
    bool m_searchAgain = false; // the open unit has gone
    bool m_closed = false;      // CloseHandles: the program ends
    int m_holds = 0;            // UnitHolds alive
    Hold m_hold = Hold::None;
    bool m_inExchange = false;  // an exchange keeps other processes from taking the unit
    bool m_sendRefused = false; // the last send did not go out: its receives read nothing
    std::optional<OtherProcess> m_heldElsewhere;
    std::uint64_t m_sendsRefusedElsewhere = 0;
    std::function<void(std::string_view)> m_diagnostics;
};

// The usual exchange: CommandReport out, its one reply in.
inline void exchangeCommandReport(DeviceLink &link)
{
    link.SendOutputReport(link.CommandReport);
    link.ReceiveInputReport();
}

} // namespace kdm
