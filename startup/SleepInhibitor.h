// Keeps the machine from suspending while a unit's flash is being written: a
// laptop that sleeps in the middle of a flash stream leaves the unit half
// written. Holds a logind "sleep" inhibitor lock (who: the program, why:
// writing the unit's flash) while at least one flash write runs; where there
// is no system bus or no logind, writes go on without it and that is logged.
// Safe to use from several threads (kdmctl writes several units at once).
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace kdm::startup {

class SleepInhibitor {
public:
    explicit SleepInhibitor(QString who);
    ~SleepInhibitor();

    // One flash write begins or ends; the lock is held while any runs.
    void writing(bool on);

    // A hook for the sequence hosts.
    std::function<void(bool)> hook()
    {
        return [this](bool on) { writing(on); };
    }

private:
    void take();

    QString m_who;
    std::mutex m_mutex;
    int m_writes = 0;
    int m_lock = -1; // the inhibitor's file descriptor; closing it releases the lock
};

} // namespace kdm::startup
