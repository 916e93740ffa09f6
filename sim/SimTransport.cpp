/*
 * Plays one simulated unit behind the listing and opening calls a program makes. enumerate lists
 * the unit while it is present and not vanished, and open hands out a Handle bound to the current
 * connection number. The Handle's write and read come back to the transport under its single
 * mutex. write counts the report, applies faults, waits for its paced frame, passes the bytes to
 * the unit and queues each reply with its arrival time; read hands out replies once that time has
 * come. setPresent starts a new connection or drops the queue, and wakes waits through the
 * condition variable.
 */
#include "SimTransport.h"

#include <algorithm>

namespace kdm::sim {

namespace {

constexpr ReportLengths SimLengths = UnitMinimumLengths;

} // namespace

// Writes each byte as two uppercase hex digits after OUT or IN, so an outgoing {0x01, 0xA0} gives
// "OUT 01 A0".
std::string traceLine(const TraceEntry &entry)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string line = entry.out ? "OUT" : "IN";
    for (std::uint8_t byte : entry.bytes) {
        line += ' ';
        line += digits[byte >> 4];
        line += digits[byte & 0xF];
    }
    return line;
}

class SimTransport::Handle final : public HidHandle {
public:
    // When the transport has a lock factory, this handle gets its own lock from it. Without one,
    // holds and exchanges report no other process unless a fault names a holder.
    Handle(SimTransport &transport, std::uint64_t connection)
        : m_transport(transport), m_connection(connection), m_lock(transport.m_lock ? transport.m_lock() : nullptr)
    {
    }

    std::optional<UsbIdentity> identity() const override { return m_transport.m_options.identity; }
    ReportLengths reportLengths() const override { return SimLengths; }
    bool write(std::span<const std::uint8_t> report) override { return m_transport.write(m_connection, report); }
    int read(std::span<std::uint8_t> report, std::chrono::milliseconds timeout) override
    {
        return m_transport.read(m_connection, report, timeout);
    }
    // A holder that KDM9_SIM_FAULT makes up comes first; then the programs
    // that share the unit's flash file.
    bool reachableByOtherProcesses() const override { return m_lock != nullptr; }
    std::optional<OtherProcess> holdAgainstOtherProcesses(std::chrono::milliseconds wait) override
    {
        if (std::optional<OtherProcess> other = m_transport.holder())
            return other;
        return m_lock ? m_lock->hold(wait) : std::nullopt;
    }
    void releaseHold() override
    {
        if (m_lock)
            m_lock->release();
    }
    std::optional<OtherProcess> beginExchange() override
    {
        if (std::optional<OtherProcess> other = m_transport.holder())
            return other;
        return m_lock ? m_lock->beginExchange() : std::nullopt;
    }
    // Ends an exchange by releasing the same lock that a hold takes.
    void endExchange() override { releaseHold(); }

private:
    SimTransport &m_transport;
    const std::uint64_t m_connection;
    const std::unique_ptr<InterfaceLock> m_lock;
};

SimTransport::SimTransport(Options options) : m_options(options) {}

// Returns false when nothing changes. Plugging in bumps the connection number, so earlier handles
// are told apart from new ones. Pulling out drops unread replies and tells the unit its connection
// is gone. The notify happens after the mutex is released, so waits in write and read wake to the
// new state.
bool SimTransport::setPresent(bool present)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_options.present == present)
            return false;
        m_options.present = present;
        if (present) {
            ++m_connection;
        } else {
            m_replies.clear();
            m_unit.connectionLost();
        }
        if (m_traceSink)
            m_traceSink(present ? "# plugged in" : "# pulled out");
    }
    m_presenceChanged.notify_all();
    return true;
}

bool SimTransport::present() const
{
    const std::lock_guard lock(m_mutex);
    return m_options.present;
}

bool SimTransport::vanished() const
{
    const std::lock_guard lock(m_mutex);
    return m_vanished;
}

std::uint64_t SimTransport::reportsReceived() const
{
    const std::lock_guard lock(m_mutex);
    return m_reportsReceived;
}

std::size_t SimTransport::repliesWaiting() const
{
    const std::lock_guard lock(m_mutex);
    return m_replies.size();
}

std::uint64_t SimTransport::listings() const
{
    const std::lock_guard lock(m_mutex);
    return m_listings;
}

std::uint64_t SimTransport::openAttempts() const
{
    const std::lock_guard lock(m_mutex);
    return m_openAttempts;
}

// A hold that begins at report K keeps out report K and what follows; the
// replies to the reports before it are still this process's to read.
std::optional<OtherProcess> SimTransport::holder() const
{
    const std::lock_guard lock(m_mutex);
    // Suppose the hold starts at report 50. After 48 reports the next is 49, before the hold, so
    // there is no holder. After 49 reports the next is 50, so heldBy is returned, unless replies
    // to earlier reports are still waiting.
    if (m_reportsReceived + 1 < m_heldFrom || (m_heldFrom > 1 && !m_replies.empty()))
        return std::nullopt;
    return m_options.heldBy;
}

std::vector<InterfaceInfo> SimTransport::enumerate()
{
    const std::lock_guard lock(m_mutex);
    if (!m_options.present || m_vanished)
        return {};
    ++m_listings;
    return {{m_options.path, m_options.identity, "KDM-9 (simulated)", m_options.serial}};
}

OpenResult SimTransport::open(const std::string &path)
{
    const std::lock_guard lock(m_mutex);
    ++m_openAttempts;
    if (!m_options.present || m_vanished || path != m_options.path)
        return {nullptr, "No such device"};
    if (!m_options.openError.empty())
        return {nullptr, m_options.openError};
    return {std::make_unique<Handle>(*this, m_connection), {}};
}

bool SimTransport::write(std::uint64_t connection, std::span<const std::uint8_t> report)
{
    std::unique_lock lock(m_mutex);
    // A short report, a stale connection or a vanished unit is refused without being counted.
    if (!connected(connection) || m_vanished || report.size() < static_cast<std::size_t>(SimLengths.output))
        return false;
    // The number is stored only once the report has crossed, so a report lost to an unplug during
    // the pacing wait is not counted.
    const std::uint64_t number = m_reportsReceived + 1;
    if (faultAt(Fault::Kind::VanishAfter, number)) {
        m_vanished = true;
        m_replies.clear();
        return false;
    }
    // A unit pulled out before the report's frame never gets it.
    const Clock::time_point sent = nextFrame(Direction::Out);
    // wait_until returns true only when the predicate holds, that is, when the connection went
    // away before the frame came.
    if (sent > Clock::now() && m_presenceChanged.wait_until(lock, sent, [&] { return !connected(connection); }))
        return false;
    m_reportsReceived = number;
    CommandBytes8 bytes{};
    std::copy_n(report.begin() + 1, bytes.size(), bytes.begin()); // the report ID is not the unit's
    record(true, bytes);

    std::vector<InputPayload> replies = m_unit.receive(bytes);
    // Each reply is checked by its index, so a drop may name just one of several replies.
    for (std::size_t index = 0; index < replies.size(); ++index) {
        if (faultAt(Fault::Kind::DropReply, number, index))
            continue;
        InputPayload &reply = replies[index];
        if (faultAt(Fault::Kind::GarbageReplies, number)) {
            for (std::uint8_t &byte : reply) {
                // Xorshift steps update the seed, and its low byte becomes each garbage byte. The
                // seed carries over, so garbage differs from one reply to the next.
                m_garbageSeed ^= m_garbageSeed << 13;
                m_garbageSeed ^= m_garbageSeed >> 17;
                m_garbageSeed ^= m_garbageSeed << 5;
                byte = static_cast<std::uint8_t>(m_garbageSeed);
            }
        }
        record(false, reply);
        // The unit's answers follow the report one a frame; the system keeps
        // them until the program reads them.
        m_replies.push_back({reply, std::max(sent, nextFrame(Direction::In))});
    }
    return true;
}

// Returns -1 once the connection is gone, and 0 when nothing is there to read. Otherwise it
// returns the copied bytes plus a leading zero report ID: a 65-byte buffer and a 64-byte reply
// give 65.
int SimTransport::read(std::uint64_t connection, std::span<std::uint8_t> report, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    const auto pulledOut = [&] { return !connected(connection); };
    if (pulledOut())
        return -1;
    if (m_replies.empty() || m_vanished) {
        // The wait watches only for an unplug. Without realTimeouts, an empty queue answers 0 at
        // once.
        if (m_options.realTimeouts && timeout.count() > 0 && m_presenceChanged.wait_for(lock, timeout, pulledOut))
            return -1;
        return 0;
    }
    if (m_replies.front().arrival > Clock::now()) {
        if (timeout.count() == 0)
            return 0; // on its way, not here yet
        // A reply that is on its way is waited for until it arrives, whatever the timeout, unless
        // the unit is pulled out first.
        if (m_presenceChanged.wait_until(lock, m_replies.front().arrival, pulledOut))
            return -1;
    }
    const InputPayload reply = m_replies.front().payload;
    m_replies.pop_front();
    // With an empty buffer, the reply is still removed from the queue.
    if (report.empty())
        return 0;
    report[0] = 0; // no report IDs
    const std::size_t count = std::min(report.size() - 1, reply.size());
    std::copy_n(reply.begin(), count, report.begin() + 1);
    return static_cast<int>(count + 1);
}

// `reply`: which of the input reports answering `report` is in question.
bool SimTransport::faultAt(Fault::Kind kind, std::uint64_t report, std::size_t reply) const
{
    // DropReply matches report `at` alone (every reply, unless one is named), VanishAfter matches
    // each report after `at`, and GarbageReplies matches `at` and every later report.
    return std::any_of(m_faults.begin(), m_faults.end(), [&](const Fault &fault) {
        if (fault.kind != kind)
            return false;
        switch (kind) {
        case Fault::Kind::DropReply:
            return report == fault.at && (!fault.reply || *fault.reply == reply);
        case Fault::Kind::VanishAfter:
            return report > fault.at;
        case Fault::Kind::GarbageReplies:
            return report >= fault.at;
        }
        return false;
    });
}

void SimTransport::record(bool out, std::span<const std::uint8_t> bytes)
{
    // Nothing is built when neither the sink nor the kept trace wants it.
    if (!m_recordTrace && !m_traceSink)
        return;
    TraceEntry entry{out, std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
    if (m_traceSink)
        m_traceSink(traceLine(entry));
    if (m_recordTrace)
        m_trace.push_back(std::move(entry));
}

// A full-speed USB interrupt endpoint moves one report each frame of 1 ms. A
// report handed over in the middle of a frame goes in the next free one, so a
// host that keeps up loses nothing and one that is late loses a whole frame.
// Without pacing every report crosses at once.
SimTransport::Clock::time_point SimTransport::nextFrame(Direction direction)
{
    // Take a 1 ms frame, the first frame at 0 and now at 2.3 ms: the count rounds up to 3, so the
    // slot is at 3 ms and the wire is busy until 4 ms. A second report at 2.5 ms then goes at 4
    // ms. A time of exactly 2.0 ms stays at 2, because one nanosecond is taken off before rounding
    // up. Each direction keeps its own wire time.
    const std::chrono::microseconds frame = m_options.reportInterval;
    const Clock::time_point now = Clock::now();
    if (frame.count() <= 0)
        return now;
    Clock::time_point &wireFree = m_wireFree[static_cast<std::size_t>(direction)];
    const auto sinceFirst = std::max(now, wireFree) - m_firstFrame;
    const auto frames = (sinceFirst + frame - std::chrono::nanoseconds(1)) / frame;
    const Clock::time_point slot = m_firstFrame + frames * frame;
    wireFree = slot + frame;
    return slot;
}

} // namespace kdm::sim
