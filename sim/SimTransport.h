// The simulated unit on a wire of its own: a Transport that presents one
// KDM-9 (output report 9 bytes, input report 65, no report IDs) and can
// misbehave on request. The link sees it exactly as it sees a system HID
// interface.
//
// One thread at a time drives the unit's handle; listing, opening and plugging
// the unit in or out may come from any thread.
#pragma once

#include "SimulatedUnit.h"
#include "devicelink/Transport.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kdm::sim {

// Misbehaviour of the wire, counted in output reports from 1 (data reports of
// a write stream count like commands).
struct Fault {
    enum class Kind {
        DropReply,      // the input reports answering report `at` are never sent
        VanishAfter,    // after report `at` the unit is gone: writes fail, reads time out
        GarbageReplies, // from report `at` on, every input report carries random bytes
    };
    Kind kind = Kind::DropReply;
    std::uint64_t at = 1;
    // DropReply only: drop just this one of the answering reports, counted
    // from 0 (one report of a LineRead series), instead of all of them.
    std::optional<std::size_t> reply{};
};

// One report as it crossed the wire: OUT with the eight bytes after the report
// ID, IN with reply bytes 1 to 64.
struct TraceEntry {
    bool out = false;
    std::vector<std::uint8_t> bytes;
};

// "OUT 13 05 00 ..." / "IN 00 ..." : upper-case hex, single spaces.
std::string traceLine(const TraceEntry &entry);

class SimTransport final : public Transport {
public:
    static constexpr const char *DevicePath = "sim:kdm9";

    struct Options {
        std::string path = DevicePath; // the path the unit is listed and opened by
        std::string serial;            // the serial number string it is listed with; empty: none
        UsbIdentity identity = Kdm9Identity;
        bool present = true; // plugged in at start
        // Listed, but refused to every open with this reason ("Permission denied"); empty: it opens.
        std::string openError;
        // Another program holds the unit: every hold and exchange of this
        // process is refused, as on a system node another program holds.
        std::optional<OtherProcess> heldBy;
        // Wait out read time-outs in real time, as a unit does. Tests switch
        // this off so that a silent unit costs nothing.
        bool realTimeouts = true;
        // Full-speed USB pacing: the bus runs in frames this long, and each
        // direction carries at most one report a frame.
        std::chrono::microseconds reportInterval{0};
    };

    explicit SimTransport(Options options);
    SimTransport() : SimTransport(Options{}) {}

    std::vector<InterfaceInfo> enumerate() override;
    OpenResult open(const std::string &path) override;

    SimulatedUnit &unit() { return m_unit; }
    const SimulatedUnit &unit() const { return m_unit; }

    // Plugs the unit in or pulls it out; true when that changed its presence.
    // Pulled out, it is not listed and cannot be opened, and every handle open
    // on it fails as on a unit pulled out: writes fail and reads return -1 (a
    // read or a paced write that waits ends at once); a write stream the unit
    // was taking ends there, and replies not yet read are gone. Plugged in
    // again it is a new connection: handles from before stay dead, a new open
    // works. The trace marks each change with a "#" line.
    bool setPresent(bool present);
    bool present() const;

    // The faults, the open error and the holder are set before the unit is used.
    void addFault(Fault fault) { m_faults.push_back(fault); }
    // From now on every open is refused with `error`; empty: opens succeed.
    void setOpenError(std::string error) { m_options.openError = std::move(error); }
    // Another program holds the unit from output report `fromReport` on (from
    // the first by default): exchanges and holds before it, and the reading of
    // the replies to the reports before it, are this process's.
    void setHeldBy(std::optional<OtherProcess> other, std::uint64_t fromReport = 1)
    {
        m_options.heldBy = other;
        m_heldFrom = fromReport;
    }
    // Other programs reach this unit too (they share its flash file): each
    // handle opened from now on agrees with them through a lock of its own
    // from `lock`, as a handle on a system device node does, so that the unit
    // is held as a real one is. Set before the unit is used.
    void shareWithOtherPrograms(std::function<std::unique_ptr<InterfaceLock>()> lock) { m_lock = std::move(lock); }
    bool vanished() const;
    const std::string &path() const { return m_options.path; }

    // Every report of the run, in order, for tests to inspect.
    const std::vector<TraceEntry> &trace() const { return m_trace; }
    void clearTrace() { m_trace.clear(); }
    // Receives one trace line per report as it crosses the wire.
    void setTraceSink(std::function<void(std::string_view)> sink) { m_traceSink = std::move(sink); }
    // Keeping the whole trace in memory is for tests; long runs switch it off.
    void setRecordTrace(bool record) { m_recordTrace = record; }

    std::uint64_t reportsReceived() const;
    std::size_t repliesWaiting() const;
    // How often the unit was listed, and how often an open of it was tried:
    // what a program's search costs a unit, for tests to count.
    std::uint64_t listings() const;
    std::uint64_t openAttempts() const;

private:
    class Handle;
    // `connection`: the plug the calling handle was opened on.
    bool write(std::uint64_t connection, std::span<const std::uint8_t> report);
    int read(std::uint64_t connection, std::span<std::uint8_t> report, std::chrono::milliseconds timeout);
    bool connected(std::uint64_t connection) const { return m_options.present && connection == m_connection; }
    bool faultAt(Fault::Kind kind, std::uint64_t report, std::size_t reply = 0) const;
    void record(bool out, std::span<const std::uint8_t> bytes);
    using Clock = std::chrono::steady_clock;
    enum class Direction { Out, In };
    // When the next report in `direction` crosses the wire, and takes that frame.
    Clock::time_point nextFrame(Direction direction);

    // The other program that holds the unit at the next output report, if any.
    std::optional<OtherProcess> holder() const;

    // Guards what follows; a wait for a reply or a frame lets it go, and a
    // change of presence wakes that wait.
    mutable std::mutex m_mutex;
    std::condition_variable m_presenceChanged;
    Options m_options;
    std::uint64_t m_connection = 0; // counts the plugs: a handle works while its own is current
    std::uint64_t m_heldFrom = 1; // the first output report another program's hold keeps out
    SimulatedUnit m_unit;
    std::vector<Fault> m_faults;
    struct PendingReply {
        InputPayload payload;
        Clock::time_point arrival; // when the system has it for the program
    };
    std::deque<PendingReply> m_replies;
    std::uint64_t m_reportsReceived = 0;
    std::uint64_t m_listings = 0;
    std::uint64_t m_openAttempts = 0;
    bool m_vanished = false;
    std::uint32_t m_garbageSeed = 0x2545F491;
    Clock::time_point m_firstFrame = Clock::now();
    std::array<Clock::time_point, 2> m_wireFree{}; // per direction: its next free frame
    std::vector<TraceEntry> m_trace;
    bool m_recordTrace = true;
    std::function<void(std::string_view)> m_traceSink;
    std::function<std::unique_ptr<InterfaceLock>()> m_lock; // empty: no other program reaches the unit
};

} // namespace kdm::sim
