/*
 * Plays a test's script of interfaces to the link. enumerate lists each scripted interface, and
 * open hands out a Handle that logs every write, read time-out and lock request into the
 * transport's public vectors. Handles keep a reference to the transport, so a test can change
 * unplugged, replies or heldByOther while a handle is open, and the handle's next call sees the
 * change. Each open attempt is logged before its path is looked up, so failed attempts also raise
 * the count that failWritesOfHandlesOpenedBefore is compared with.
 */
#include "ScriptedTransport.h"

#include <algorithm>

namespace kdm::test {

class ScriptedTransport::Handle final : public HidHandle {
public:
    Handle(ScriptedTransport &transport, const ScriptedInterface &interface)
        : m_transport(transport), m_interface(interface), m_opened(transport.opens.size())
    {
        ++m_transport.m_openHandles;
    }
    ~Handle() override { --m_transport.m_openHandles; }

    std::optional<UsbIdentity> identity() const override { return m_interface.identity; }
    ReportLengths reportLengths() const override { return m_interface.lengths; }

    bool write(std::span<const std::uint8_t> report) override
    {
        if (m_transport.unplugged || m_opened <= m_transport.failWritesOfHandlesOpenedBefore)
            return false;
        m_transport.writes.emplace_back(report.begin(), report.end());
        // onWrite runs after the report is logged, so it can queue the reply that the next read
        // returns.
        if (m_transport.onWrite)
            m_transport.onWrite(m_transport.writes.back());
        return true;
    }

    int read(std::span<std::uint8_t> report, std::chrono::milliseconds timeout) override
    {
        m_transport.readTimeouts.push_back(timeout);
        if (m_transport.unplugged)
            return -1;
        // An empty queue reads as a time-out with 0 bytes, while unplugged gives -1.
        if (m_transport.replies.empty())
            return 0;
        const std::vector<std::uint8_t> reply = m_transport.replies.front();
        m_transport.replies.pop_front();
        // A reply longer than the buffer is cut to fit: a 65-byte reply read into 9 bytes returns
        // 9, and the rest is dropped.
        const std::size_t count = std::min(reply.size(), report.size());
        std::copy_n(reply.begin(), count, report.begin());
        return static_cast<int>(count);
    }

    bool reachableByOtherProcesses() const override { return m_transport.shared; }
    std::optional<OtherProcess> holdAgainstOtherProcesses(std::chrono::milliseconds wait) override
    {
        m_transport.lockEvents.push_back("hold " + std::to_string(wait.count()));
        return m_transport.heldByOther;
    }
    void releaseHold() override { m_transport.lockEvents.push_back("release"); }
    std::optional<OtherProcess> beginExchange() override
    {
        m_transport.lockEvents.push_back("begin");
        return m_transport.heldByOther;
    }
    void endExchange() override { m_transport.lockEvents.push_back("end"); }

private:
    ScriptedTransport &m_transport;
    ScriptedInterface m_interface;
    std::size_t m_opened; // how many opens there had been, this one included
};

std::vector<InterfaceInfo> ScriptedTransport::enumerate()
{
    ++enumerations;
    std::vector<InterfaceInfo> listed;
    for (const ScriptedInterface &interface : interfaces)
        listed.push_back({interface.path, interface.identity, {}, {}});
    return listed;
}

OpenResult ScriptedTransport::open(const std::string &path)
{
    opens.push_back(path);
    auto found = std::find_if(interfaces.begin(), interfaces.end(),
                              [&](const ScriptedInterface &interface) { return interface.path == path; });
    if (found == interfaces.end())
        return {nullptr, "No such file or directory"};
    if (found->opensAllowed == 0)
        return {nullptr, "Permission denied"};
    // A positive limit is spent one per open, so with 1 the first open succeeds and the next gets
    // "Permission denied". A limit of -1 never runs out.
    if (found->opensAllowed > 0)
        --found->opensAllowed;
    return {std::make_unique<Handle>(*this, *found), {}};
}

} // namespace kdm::test
