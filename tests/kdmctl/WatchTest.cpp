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
// only when the test releases it (a run never released fails the test).
class ScriptedWork {
public:
    kdmctl::UnitRun operator()(const UnitEvent &event)
    {
        std::unique_lock lock(m_mutex);
        ++m_starts[event.port];
        m_changed.notify_all();
        if (!m_changed.wait_for(lock, 10s, [&] { return m_releaseAll || m_released.count(event.port) > 0; })) {
            ADD_FAILURE() << "the run on " << event.port << " was never released";
            return {ExitCode::Interrupted, "interrupted", "never released", {}};
        }
        const auto released = m_released.find(event.port);
        const Release release = released == m_released.end() ? Release{ExitCode::Interrupted, {}} : released->second;
        if (released != m_released.end())
            m_released.erase(released);
        const bool done = release.code == ExitCode::Success;
        return {release.code, done ? "" : "no-answer", done ? "" : "no answer", release.undone};
    }
    // Every run from now on ends at once, interrupted: a failed test's watch ends.
    void releaseAll()
    {
        std::lock_guard lock(m_mutex);
        m_releaseAll = true;
        m_changed.notify_all();
    }
    // The run on `port` ends with `code`; done, it may have left `undone` unsent.
    void release(const std::string &port, ExitCode code = ExitCode::Success, std::string undone = {})
    {
        std::lock_guard lock(m_mutex);
        m_released[port] = {code, std::move(undone)};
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
    struct Release {
        ExitCode code;
        std::string undone;
    };
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, int> m_starts;
    std::map<std::string, Release> m_released;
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
    // Stops the watch once it has taken every event pushed (with `drain`). A
    // run the test did not release, one it did not expect, ends interrupted:
    // the status and the starts tell.
    ExitCode end(bool drain = true)
    {
        if (drain)
            events.drained();
        stop = true;
        work.releaseAll();
        m_thread.join();
        return m_code;
    }
    // Waits until the watch has gone round its loop after every event so far:
    // the runs that had ended by now are reaped.
    void settle()
    {
        events.push(arrival("9-9", "M", kdm::UsbIdentity{0x046D, 0xC31C})); // a mouse: never taken
        events.drained();
    }
    kdmctl::WatchTotals totals() { return m_watch->totals(); }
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

// A unit pulled out during its run is updated again only if it is there once
// that run has ended; one that stays plugged in after a failed run is not
// updated twice. Each case in a port of its own, on one watch.
TEST_F(Station, AUnitPulledOutDuringItsRunIsUpdatedAgainOnlyIfItIsBack)
{
    enum Event { Out, In };
    struct Case {
        const char *what;
        std::vector<Event> whileRunning;
        std::vector<Event> afterwards; // once the run has ended and been reaped
        int starts;
    };
    const Case cases[] = {
        {"back before its run ended", {Out, In}, {}, 2},
        {"back, and out again before its run ended", {Out, In, Out}, {}, 1},
        {"back after its run ended", {Out}, {In}, 2},
        {"never pulled out, told again after its failed run", {}, {In}, 1},
    };
    start();
    std::size_t runs = 0;
    int port = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "4-" + std::to_string(++port);
        const auto push = [&](Event event) { events.push(event == In ? arrival(name, name) : departure(name)); };
        push(In);
        ASSERT_TRUE(work.started(name, 1));
        for (const Event event : c.whileRunning)
            push(event);
        events.drained();
        work.release(name, ExitCode::UnitFailure);
        waitForRuns(++runs);
        settle();
        for (const Event event : c.afterwards)
            push(event);
        if (c.starts == 2) {
            ASSERT_TRUE(work.started(name, 2)) << "the unit that is back was not updated";
            work.release(name);
            waitForRuns(++runs);
        }
        settle();
        EXPECT_EQ(work.starts(name), c.starts);
    }
    EXPECT_EQ(end(), ExitCode::UnitFailure);
}

// The totals count units, each by its last run, and the runs there were. A
// unit is known by its serial: another unit done in the port where one
// failed hides nothing.
TEST_F(Station, TheTotalsCountEachUnitOnceByItsLastRun)
{
    testing::internal::CaptureStdout();
    start();
    events.push(arrival("5-1", "A")); // fails, pulled out, back, done
    ASSERT_TRUE(work.started("5-1", 1));
    work.release("5-1", ExitCode::UnitFailure);
    waitForRuns(1);
    events.push(departure("5-1"));
    events.push(arrival("5-1", "A"));
    ASSERT_TRUE(work.started("5-1", 2));
    work.release("5-1");
    waitForRuns(2);
    events.push(arrival("5-2", "B")); // fails, and C takes its port
    ASSERT_TRUE(work.started("5-2", 1));
    work.release("5-2", ExitCode::UnitFailure);
    waitForRuns(3);
    events.push(departure("5-2"));
    events.push(arrival("5-2", "C"));
    ASSERT_TRUE(work.started("5-2", 2));
    work.release("5-2", ExitCode::Success, "the last step was not sent");
    waitForRuns(4);
    const ExitCode code = end();
    const std::string said = testing::internal::GetCapturedStdout();

    EXPECT_EQ(code, ExitCode::UnitFailure) << "B's failure stands";
    const kdmctl::WatchTotals counted = totals();
    EXPECT_EQ(counted.done, 2);
    EXPECT_EQ(counted.failed, 1);
    EXPECT_EQ(counted.interrupted, 0);
    EXPECT_EQ(counted.attempts, 4);
    EXPECT_EQ(counted.leftUndone, 1);
    EXPECT_NE(said.find("/dev/hid-5-2: done, but the last step was not sent; unplug it"), std::string::npos) << said;
    EXPECT_NE(said.find("watch ended: 2 done, 1 failed, 0 interrupted (3 units, 4 attempts); 1 done unit: the last "
                        "step was not sent"),
              std::string::npos)
        << said;
}

} // namespace
