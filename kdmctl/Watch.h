// A service station's loop: waits for units and runs one piece of work on
// each as it is plugged in, each on a thread of its own while others come
// and go, until a stop is asked for.
//
// A unit is known by the USB port it is plugged into (by its path where the
// system names no port). Its work runs once while it stays plugged in,
// whatever it came to; pulled out during its work, the work fails, and once
// it is plugged in again it runs from the start. A unit whose work was done
// is not worked on again when it comes back with the same serial number:
// a unit that starts afresh after its update (the microcontroller write
// restarts it) leaves and arrives again, and must not be updated round and
// round.
#pragma once

#include "Console.h"
#include "ExitCodes.h"

#include "devicelink/UnitEvents.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace kdmctl {

// Which arriving interfaces are taken.
struct WatchFilter {
    std::span<const kdm::UsbIdentity> identities; // others are not the unit: never opened
    std::vector<std::string> ports;               // empty: every port
    std::vector<std::string> serialPrefixes;      // empty: every serial
    // Why a unit with the right identity is not taken; empty when it is.
    std::string refusal(const kdm::UnitEvent &arrival) const;
};

// What the work on one unit came to.
struct UnitRun {
    ExitCode code = ExitCode::Success;
    std::string errorKind; // empty when done
    std::string errorText;
    std::string undone; // what a done run left unsent, and how to send it; empty when nothing
};

// A unit's work, finished: for a log.
struct FinishedRun {
    kdm::UnitEvent arrival;
    std::chrono::system_clock::time_point start;
    std::chrono::system_clock::time_point end;
    UnitRun run;
    bool unplugged = false; // pulled out while it ran
    std::string result() const;
};

// Units, each counted once by its last run, and the runs there were.
struct WatchTotals {
    int done = 0;
    int failed = 0;
    int interrupted = 0;
    int leftUndone = 0; // of the done: their last run left something unsent
    int attempts = 0;
    int units() const { return done + failed + interrupted; }
};

class Watch {
public:
    // Runs on the unit's own thread; `stop` is the watch's, for safe points.
    using Work = std::function<UnitRun(const kdm::UnitEvent &arrival)>;
    // Called on the unit's thread as each run ends, one call at a time: keeps
    // the run's record (the station's log). Returns why the record could not
    // be kept; empty when it was.
    using Finished = std::function<std::string(const FinishedRun &finished)>;
    // Called with the summary when standard output could not show it.
    using Ended = std::function<void(const std::string &summary)>;

    Watch(kdm::UnitEvents &events, Console &console, const std::atomic<bool> &stop, WatchFilter filter, Work work,
          Finished finished, Ended ended = {});
    ~Watch();

    // Until `stop`, or until output or a run's record is lost: then no new
    // unit is taken and the running ones are waited for; then the totals are
    // said. Success only when every unit's last run is done and every record
    // was kept.
    ExitCode run();
    WatchTotals totals() const;

    // How long a wait for an event lasts before the stop request is looked at again.
    static constexpr std::chrono::milliseconds StopCheck{100};

private:
    struct Unit;
    void arrived(const kdm::UnitEvent &event);
    void left(const kdm::UnitEvent &event);
    void start(Unit &unit, const kdm::UnitEvent &event);
    void reap();

    kdm::UnitEvents &m_events;
    Console &m_console;
    const std::atomic<bool> &m_stop;
    WatchFilter m_filter;
    Work m_work;
    Finished m_finished;
    Ended m_ended;
    std::vector<std::unique_ptr<Unit>> m_units; // the main loop's alone
    mutable std::mutex m_mutex; // the units' run states, the results, the log
    int m_attempts = 0;
    std::map<std::string, UnitRun> m_lastRuns; // each unit's last run, by its serial (or its key)
    std::set<std::string> m_doneSerials;         // units whose last run was done
    std::vector<std::string> m_lostRecords;      // the units whose records were lost
};

} // namespace kdmctl
