// The station's loop on scripted device events: which arrivals start work,
// how often, and what the watch ends in. The work is scripted too: it can be
// held in the middle, as a unit's update is, while units come and go.
#include "Console.h"
#include "Watch.h"

#include "protocol/UnitProtocol.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace {

using kdm::UnitEvent;
using kdmctl::ExitCode;
using namespace std::chrono_literals;

class ScriptedEvents final : public kdm::UnitEvents {
public:
    void push(UnitEvent event)
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
        m_changed.notify_all();
    }
    std::optional<UnitEvent> next(std::chrono::milliseconds timeout) override
    {
        std::unique_lock lock(m_mutex);
        m_waiting = true; // whatever the watch took before is handled
        m_taken.notify_all();
        const bool arrived = m_changed.wait_for(lock, timeout, [this] { return !m_events.empty(); });
        m_waiting = false;
        if (!arrived)
            return std::nullopt;
        UnitEvent event = m_events.front();
        m_events.pop_front();
        return event;
    }
    // Waits until the watch has handled every event pushed and waits for more.
    void drained()
    {
        std::unique_lock lock(m_mutex);
        m_taken.wait_for(lock, 10s, [this] { return m_events.empty() && m_waiting; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed, m_taken;
    std::deque<UnitEvent> m_events;
    bool m_waiting = false;
};

UnitEvent arrival(const std::string &port, const std::string &serial = "S1", kdm::UsbIdentity identity = kdm::Kdm9Identity)
{
    return {UnitEvent::Kind::Arrived, {"/dev/hid-" + port, identity, "KDM-9", serial}, port};
}

UnitEvent departure(const std::string &port)
{
    return {UnitEvent::Kind::Left, {"/dev/hid-" + port, std::nullopt, {}, {}}, port};
}

// Work that records each start and ends, with the outcome a test gives it,
// only when the test releases it.
class ScriptedWork {
public:
    kdmctl::UnitRun operator()(const UnitEvent &event)
    {
        std::unique_lock lock(m_mutex);
        ++m_starts[event.port];
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_releaseAll || m_released.count(event.port) > 0; });
        const ExitCode code = m_releaseAll ? ExitCode::Interrupted : m_released[event.port];
        m_released.erase(event.port);
        return {code, code == ExitCode::Success ? "" : "no-answer", code == ExitCode::Success ? "" : "no answer"};
    }
    // Every run from now on ends at once, interrupted: a failed test's watch ends.
    void releaseAll()
    {
        std::lock_guard lock(m_mutex);
        m_releaseAll = true;
        m_changed.notify_all();
    }
    void release(const std::string &port, ExitCode code = ExitCode::Success)
    {
        std::lock_guard lock(m_mutex);
        m_released[port] = code;
        m_changed.notify_all();
    }
    // Waits until the work on `port` has started `count` times in all.
    bool started(const std::string &port, int count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return m_starts[port] >= count; });
    }
    int starts(const std::string &port)
    {
        std::lock_guard lock(m_mutex);
        return m_starts[port];
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, int> m_starts;
    std::map<std::string, ExitCode> m_released;
    bool m_releaseAll = false;
};

class Station : public testing::Test {
protected:
    void TearDown() override
    {
        if (!m_thread.joinable())
            return;
        stop = true;
        work.releaseAll();
        m_thread.join();
    }

    // Starts the watch on its own thread with `filter`'s ports and serials.
    void start(std::vector<std::string> ports = {}, std::vector<std::string> serials = {})
    {
        kdmctl::WatchFilter filter{kdm::KdmupdateIdentities, std::move(ports), std::move(serials)};
        m_watch = std::make_unique<kdmctl::Watch>(
            events, console, stop, filter, [this](const UnitEvent &e) { return work(e); },
            [this](const kdmctl::FinishedRun &finished) {
                std::lock_guard lock(m_mutex);
                finished_.push_back(finished);
                return lostRecords.count(finished.arrival.port) > 0 ? std::string("the disk is full") : std::string();
            });
        m_thread = std::thread([this] {
            m_code = m_watch->run();
            m_ended = true;
        });
    }
    // Waits, for ten seconds at most, for the watch to end without a stop.
    std::optional<ExitCode> endsByItself()
    {
        for (int wait = 0; wait < 1000 && !m_ended; ++wait)
            std::this_thread::sleep_for(10ms);
        if (!m_ended)
            return std::nullopt;
        m_thread.join();
        return m_code;
    }
    // Stops the watch once it has taken every event pushed (with `drain`).
    ExitCode end(bool drain = true)
    {
        if (drain)
            events.drained();
        stop = true;
        m_thread.join();
        return m_code;
    }
    std::vector<kdmctl::FinishedRun> finished()
    {
        std::lock_guard lock(m_mutex);
        return finished_;
    }
    // Waits until `count` runs have ended.
    void waitForRuns(std::size_t count)
    {
        for (int wait = 0; wait < 1000 && finished().size() < count; ++wait)
            std::this_thread::sleep_for(10ms);
        ASSERT_EQ(finished().size(), count);
    }

    ScriptedEvents events;
    ScriptedWork work;
    std::set<std::string> lostRecords; // the ports whose runs' records cannot be kept; set before start()
    kdmctl::Console console{false, true, kdmctl::Console::UnitLines::Milestones};
    std::atomic<bool> stop{false};

private:
    std::unique_ptr<kdmctl::Watch> m_watch;
    std::thread m_thread;
    ExitCode m_code = ExitCode::Usage;
    std::atomic<bool> m_ended{false};
    std::mutex m_mutex;
    std::vector<kdmctl::FinishedRun> finished_;
};

TEST_F(Station, AUnitThatStaysPluggedInIsUpdatedOnce)
{
    start();
    events.push(arrival("1-1"));
    ASSERT_TRUE(work.started("1-1", 1));
    events.push(arrival("1-1")); // told again while it runs
    work.release("1-1");
    waitForRuns(1);
    events.push(arrival("1-1")); // and again once it is done
    EXPECT_EQ(end(), ExitCode::Success);
    EXPECT_EQ(work.starts("1-1"), 1);
    EXPECT_EQ(finished()[0].result(), "done");
}

// A unit whose update failed is updated again when it is plugged in again; one
// whose update was done is not (a unit that restarts after its update leaves
// and arrives again), while another unit in the same port is.
TEST_F(Station, AUnitPluggedInAgainIsUpdatedAgainUnlessItsUpdateWasDone)
{
    start();
    events.push(arrival("1-2", "A"));
    ASSERT_TRUE(work.started("1-2", 1));
    work.release("1-2", ExitCode::UnitFailure);
    waitForRuns(1);
    events.push(departure("1-2"));
    events.push(arrival("1-2", "A"));
    ASSERT_TRUE(work.started("1-2", 2));
    work.release("1-2");
    waitForRuns(2);
    events.push(departure("1-2"));
    events.push(arrival("1-2", "A")); // done: not again
    events.push(departure("1-2"));
    events.push(arrival("1-2", "B")); // the next unit
    ASSERT_TRUE(work.started("1-2", 3));
    work.release("1-2");
    waitForRuns(3);
    // The status follows each unit's last update: failed, then done.
    EXPECT_EQ(end(), ExitCode::Success);
    EXPECT_EQ(work.starts("1-2"), 3);
}

TEST_F(Station, AUnitPulledOutDuringItsUpdateFailsAndStartsAnewWhenBack)
{
    start();
    events.push(arrival("2-1"));
    ASSERT_TRUE(work.started("2-1", 1));
    events.push(departure("2-1"));
    events.push(arrival("2-1")); // back before the pulled-out run has ended
    events.drained();
    EXPECT_EQ(work.starts("2-1"), 1) << "never two runs on one unit at once";
    work.release("2-1", ExitCode::UnitFailure);
    ASSERT_TRUE(work.started("2-1", 2));
    work.release("2-1");
    waitForRuns(2);
    EXPECT_TRUE(finished()[0].unplugged);
    EXPECT_EQ(finished()[0].result(), "failed");
    EXPECT_FALSE(finished()[1].unplugged);
    EXPECT_EQ(end(), ExitCode::Success);
}

TEST_F(Station, UnitsRunSideBySideAndTheWorstLastResultIsTheStatus)
{
    start();
    events.push(arrival("1-1", "A"));
    events.push(arrival("1-2", "B"));
    events.push(arrival("1-3", "C"));
    ASSERT_TRUE(work.started("1-1", 1));
    ASSERT_TRUE(work.started("1-2", 1));
    ASSERT_TRUE(work.started("1-3", 1)); // all three at once: none has been released
    work.release("1-1");
    work.release("1-2", ExitCode::UnitFailure);
    work.release("1-3");
    waitForRuns(3);
    EXPECT_EQ(end(), ExitCode::UnitFailure);
}

TEST_F(Station, AStopLetsRunningUnitsEndAndTakesNoNewOne)
{
    start();
    events.push(arrival("3-1"));
    ASSERT_TRUE(work.started("3-1", 1));
    stop = true;
    std::this_thread::sleep_for(3 * kdmctl::Watch::StopCheck); // the loop has seen the stop
    events.push(arrival("3-2"));
    work.release("3-1", ExitCode::Interrupted);
    EXPECT_EQ(end(false), ExitCode::Interrupted);
    EXPECT_EQ(work.starts("3-2"), 0);
}

// A station's log is its record: once a run's line cannot be kept, no new unit
// is taken, the running ones finish, and the watch ends by itself with the
// status of lost output, though every unit was done.
TEST_F(Station, ALostRecordTakesNoNewUnitAndEndsTheWatchOnceTheRunningOnesEnd)
{
    lostRecords = {"4-1"};
    start();
    events.push(arrival("4-1", "A"));
    events.push(arrival("4-2", "B"));
    ASSERT_TRUE(work.started("4-1", 1));
    ASSERT_TRUE(work.started("4-2", 1));
    work.release("4-1");
    waitForRuns(1);
    std::this_thread::sleep_for(3 * kdmctl::Watch::StopCheck); // the loop has seen the loss
    events.push(arrival("4-3", "C"));
    work.release("4-2");
    EXPECT_EQ(endsByItself(), ExitCode::OutputLost) << "the watch went on after a lost record";
    EXPECT_EQ(finished().size(), 2u);
    EXPECT_EQ(work.starts("4-3"), 0);
}

// Only the unit's identities are taken, and of those only what --port and
// --serial-prefix let through.
TEST_F(Station, OnlyTheUnitsTheFilterLetsThroughAreTaken)
{
    start({"1-1", "1-4"}, {"KDM", "X9"});
    events.push(arrival("1-1", "KDM0042"));                         // taken
    events.push(arrival("1-4", "X9-7", kdm::Kdm9LoaderIdentity));   // taken: the boot loader
    events.push(arrival("1-2", "KDM0043"));                         // another port
    events.push(arrival("1-4", "ABC", kdm::Kdm9Identity));          // another serial
    events.push(arrival("1-1", "KDM0044", kdm::UsbIdentity{0x046D, 0xC31C})); // a mouse
    ASSERT_TRUE(work.started("1-1", 1));
    ASSERT_TRUE(work.started("1-4", 1));
    work.release("1-1");
    work.release("1-4");
    waitForRuns(2);
    EXPECT_EQ(end(), ExitCode::Success);
    EXPECT_EQ(work.starts("1-2"), 0);

    const kdmctl::WatchFilter filter{kdm::KdmupdateIdentities, {}, {"KDM"}};
    EXPECT_EQ(filter.refusal(arrival("1-5", "KDM1")), "");
    EXPECT_NE(filter.refusal(arrival("1-5", "")), "");
    EXPECT_NE(filter.refusal(arrival("1-5", "kdm1")), "") << "serials are compared as they are";
}

} // namespace
