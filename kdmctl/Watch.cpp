/*
 * Carries out the station loop: the main thread takes events one at a time, starts a thread for
 * each accepted arrival and joins threads that have ended, while each unit's thread runs the work
 * and then, under the shared mutex, records its last run, the serial's done state and its log
 * record. m_units is touched only by the main thread; the per-unit fields a unit's thread also
 * touches, and the result maps, are read and written under m_mutex. An arrival on a key already
 * known is ignored unless that unit was pulled out during its work; then it waits as comeBack and
 * reap starts it once the old thread is joined. run ends on stop or on lost output, waits for
 * every thread and reduces each unit's last run to one exit code and a summary.
 */
#include "Watch.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace kdmctl {

std::string WatchFilter::refusal(const kdm::UnitEvent &arrival) const
{
    // The port is checked first: with --port 1-2 an arrival on 1-3 gives "its port 1-3 is not one
    // of --port".
    if (!ports.empty() && std::find(ports.begin(), ports.end(), arrival.port) == ports.end())
        return arrival.port.empty() ? "the system names no USB port for it (--port)"
                                    : "its port " + arrival.port + " is not one of --port";
    const std::string &serial = arrival.interface.serial;
    // One matching prefix is enough; an empty serial passes only when one of the prefixes is
    // empty.
    if (!serialPrefixes.empty() && std::none_of(serialPrefixes.begin(), serialPrefixes.end(),
                                                [&serial](const std::string &p) { return serial.starts_with(p); }))
        return "its serial " + (serial.empty() ? std::string("(none)") : serial) +
               " does not begin with --serial-prefix";
    return {};
}

std::string FinishedRun::result() const
{
    return std::string(resultName(run.code));
}

struct Watch::Unit {
    // Where the system names no port, the key is the path, and a departure is then matched by that
    // path alone.
    std::string key;  // its port, or its path where the system names no port
    std::string path;
    std::thread thread;
    std::atomic<bool> ended{false};
    // Under the watch's mutex:
    bool unplugged = false;                   // pulled out while its work ran
    std::optional<kdm::UnitEvent> comeBack;   // plugged in again before that work ended
};

namespace {

std::string keyOf(const kdm::UnitEvent &event)
{
    return event.port.empty() ? event.interface.path : event.port;
}

// "1 unit", "3 units"
std::string countOf(int count, const std::string &noun)
{
    // 0 gives "0 units", 1 gives "1 unit".
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string described(const kdm::UnitEvent &event)
{
    std::string text = event.interface.path;
    if (!event.port.empty())
        text += ", port " + event.port;
    if (!event.interface.serial.empty())
        text += ", serial " + event.interface.serial;
    return text;
}

} // namespace

Watch::Watch(kdm::UnitEvents &events, Console &console, const std::atomic<bool> &stop, WatchFilter filter, Work work,
             Finished finished, Ended ended)
    : m_events(events), m_console(console), m_stop(stop), m_filter(std::move(filter)), m_work(std::move(work)),
      m_finished(std::move(finished)), m_ended(std::move(ended))
{
}

Watch::~Watch()
{
    // Threads still running when the Watch goes are waited for, so none outlives the members it
    // uses.
    for (const auto &unit : m_units)
        if (unit->thread.joinable())
            unit->thread.join();
}

ExitCode Watch::run()
{
    m_console.note("waiting for units; each is updated as it is plugged in (Ctrl-C ends the watch)");
    // A station whose results reach nobody takes no new unit.
    const auto outputKept = [this] {
        // Unit threads append to m_lostRecords, so it is read under the mutex.
        std::lock_guard lock(m_mutex);
        return m_lostRecords.empty() && !m_console.outputLost();
    };
    // reap runs on every turn before the wait; the wait lasts at most StopCheck, so a stop is
    // noticed within about 100 ms even when no event comes.
    while (!m_stop && outputKept()) {
        reap();
        if (const std::optional<kdm::UnitEvent> event = m_events.next(StopCheck))
            event->kind == kdm::UnitEvent::Kind::Arrived ? arrived(*event) : left(*event);
    }
    // The loop ended without a stop, so output or a record was lost.
    if (!m_stop)
        m_console.error("output is lost: no new unit is taken; the running ones finish");
    for (const auto &unit : m_units)
        if (unit->thread.joinable())
            unit->thread.join();
    // totals takes the mutex itself, so it is called before the lock below; std::mutex is not
    // recursive, and locking first would deadlock.
    const WatchTotals counted = totals();
    std::lock_guard lock(m_mutex);
    ExitCode code = ExitCode::Success;
    std::map<std::string, int> undone; // what done units left unsent, each said once
    // The code is the worst over each unit's last run only: a unit that failed and later was done
    // counts as done. Undone texts are grouped: two done units that both skipped the write give ";
    // 2 done units: " and that text once.
    for (const auto &[key, last] : m_lastRuns) {
        code = worse(code, last.code);
        if (last.code == ExitCode::Success && !last.undone.empty())
            ++undone[last.undone];
    }
    std::string summary = "watch ended: " + std::to_string(counted.done) + " done, " +
                          std::to_string(counted.failed) + " failed, " + std::to_string(counted.interrupted) +
                          " interrupted (" + countOf(counted.units(), "unit") + ", " +
                          countOf(counted.attempts, "attempt") + ")";
    for (const auto &[text, units] : undone)
        summary += "; " + countOf(units, "done unit") + ": " + text;
    m_console.result(summary);
    // When standard output is gone, the summary also goes to the error stream and to m_ended,
    // which writes it to the log.
    if (m_console.standardOutputLost()) {
        m_console.error(summary);
        if (m_ended)
            m_ended(summary);
    }
    // A lost record makes the code at least OutputLost, however the units ended.
    if (!m_lostRecords.empty()) {
        std::string units;
        for (const std::string &unit : m_lostRecords)
            units += (units.empty() ? "" : "; ") + unit;
        m_console.error("the log lacks the lines of: " + units);
        code = worse(code, ExitCode::OutputLost);
    }
    return code;
}

WatchTotals Watch::totals() const
{
    std::lock_guard lock(m_mutex);
    WatchTotals totals;
    totals.attempts = m_attempts;
    for (const auto &[key, last] : m_lastRuns) {
        (last.code == ExitCode::Success       ? totals.done
         : last.code == ExitCode::Interrupted ? totals.interrupted
                                              : totals.failed)++;
        if (last.code == ExitCode::Success && !last.undone.empty())
            ++totals.leftUndone;
    }
    return totals;
}

void Watch::arrived(const kdm::UnitEvent &event)
{
    const auto &identity = event.interface.identity;
    // An interface with no identity, or one not in the list, is dropped without a word.
    if (!identity || std::find(m_filter.identities.begin(), m_filter.identities.end(), *identity) ==
                         m_filter.identities.end())
        return; // another device: never opened
    if (const std::string refusal = m_filter.refusal(event); !refusal.empty()) {
        m_console.note(event.interface.path + ": not taken: " + refusal);
        return;
    }
    const auto known = std::find_if(m_units.begin(), m_units.end(),
                                    [&event](const auto &unit) { return unit->key == keyOf(event); });
    if (known == m_units.end()) {
        const std::string &serial = event.interface.serial;
        // A new key whose serial was done already is refused and never added to m_units, so its
        // later departure finds nothing; the lock is needed because unit threads write
        // m_doneSerials.
        if (std::lock_guard lock(m_mutex); !serial.empty() && m_doneSerials.count(serial) > 0) {
            m_console.result(described(event) + ": updated already by this watch, not again; unplug it");
            return;
        }
        m_units.push_back(std::make_unique<Unit>());
        m_units.back()->key = keyOf(event);
        m_console.result(described(event) + ": found, updating");
        start(*m_units.back(), event);
        return;
    }
    std::lock_guard lock(m_mutex);
    // A known key takes an arrival only when its unit was pulled out during its work and no
    // comeBack waits yet; a second arrival while one waits, or an arrival for a unit never pulled
    // out, is ignored.
    if ((*known)->unplugged && !(*known)->comeBack) {
        (*known)->comeBack = event;
        m_console.result(described(event) + ": plugged in again, starts anew once the pulled-out run has ended");
    }
    // Otherwise it is still plugged in: it is never updated twice.
}

void Watch::left(const kdm::UnitEvent &event)
{
    const auto known = std::find_if(m_units.begin(), m_units.end(), [&event](const auto &unit) {
        // A unit is matched by its path, or by its port when the departure names one, since the
        // path may differ between plug-ins while the port stays.
        return unit->path == event.interface.path || (!event.port.empty() && unit->key == event.port);
    });
    if (known == m_units.end())
        return;
    Unit &unit = **known;
    // Still running: it is marked pulled out and any waiting comeBack is dropped, since it is gone
    // again; its thread goes on and reap removes it. Already ended: it is joined and forgotten
    // now. ended is set under the same lock, so a departure sees either a running unit or a
    // finished record.
    if (std::lock_guard lock(m_mutex); !unit.ended) {
        unit.unplugged = true;
        unit.comeBack.reset();
        m_console.result(unit.path + ": pulled out during its update");
        return;
    }
    if (unit.thread.joinable())
        unit.thread.join();
    m_console.result(unit.path + ": unplugged");
    m_units.erase(known);
}

void Watch::start(Unit &unit, const kdm::UnitEvent &event)
{
    // start also restarts a unit from reap on the same Unit, so its run state is reset each time.
    unit.path = event.interface.path;
    unit.ended = false;
    unit.unplugged = false;
    // The thread holds the Unit by reference; a Unit is erased only after its thread is joined,
    // and its unique_ptr keeps its address fixed while m_units changes.
    unit.thread = std::thread([this, &unit, event] {
        FinishedRun finished{event, std::chrono::system_clock::now(), {}, {}, false};
        finished.run = m_work(event);
        finished.end = std::chrono::system_clock::now();
        {
            std::lock_guard lock(m_mutex);
            finished.unplugged = unit.unplugged;
            const ExitCode code = finished.run.code;
            // A unit is itself by its serial number, whichever port or node it comes back on.
            const std::string &serial = event.interface.serial;
            // The last run is keyed "serial AB12" when the serial is known, else by the port or
            // path key, so a unit coming back on another port replaces its own earlier entry and
            // is counted once.
            m_lastRuns[serial.empty() ? unit.key : "serial " + serial] = finished.run;
            ++m_attempts;
            // A done serial is refused on its next arrival; a run that was not done erases it, so
            // such a unit can be updated again.
            if (!serial.empty() && code == ExitCode::Success)
                m_doneSerials.insert(serial);
            else if (!serial.empty())
                m_doneSerials.erase(serial);
            std::string line = unit.path + ": " + finished.result();
            if (code == ExitCode::Success && !finished.run.undone.empty())
                line += ", but " + finished.run.undone;
            if (code != ExitCode::Success)
                line += (finished.unplugged ? " (pulled out): " : ": ") + finished.run.errorText;
            // A run that ended plugged in and was not interrupted ends "; unplug it"; a pulled-out
            // run that was not done ends with the plug-it-in-again text; an interrupted run that
            // stayed plugged in gets no tail.
            if (!finished.unplugged && code != ExitCode::Interrupted)
                line += "; unplug it";
            else if (finished.unplugged && code != ExitCode::Success)
                line += "; plug it in again: the watch updates it from the first record";
            m_console.result(line);
            // m_finished is called under the lock, so records are kept one at a time; a reason for
            // a lost record adds the unit to m_lostRecords, which stops the main loop taking new
            // units.
            if (const std::string lost = m_finished ? m_finished(finished) : ""; !lost.empty()) {
                m_lostRecords.push_back(described(event));
                m_console.error(described(event) + ": its line is lost from the log: " + lost);
            }
            unit.ended = true; // under the lock: a departure now finds the unit done
        }
    });
}

// Threads whose work has ended are joined; a unit pulled out during its work
// starts again if it has come back, and is forgotten if not.
void Watch::reap()
{
    for (auto unit = m_units.begin(); unit != m_units.end();) {
        // Running units, and units whose thread was joined already, are passed over.
        if (!(*unit)->ended || !(*unit)->thread.joinable()) {
            ++unit;
            continue;
        }
        (*unit)->thread.join();
        std::optional<kdm::UnitEvent> comeBack;
        bool unplugged = false;
        {
            std::lock_guard lock(m_mutex);
            unplugged = (*unit)->unplugged;
            comeBack = (*unit)->comeBack;
            (*unit)->comeBack.reset();
        }
        // A unit that came back restarts on the same Unit unless a stop is asked for; one pulled
        // out that has not come back is erased; one that ended plugged in stays, so its key keeps
        // it from being updated again until it leaves.
        if (comeBack && !m_stop) {
            m_console.result(described(*comeBack) + ": updating again from the first record");
            start(**unit, *comeBack);
        } else if (unplugged) {
            unit = m_units.erase(unit);
            continue;
        }
        ++unit;
    }
}

} // namespace kdmctl
