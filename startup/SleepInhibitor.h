// Keeps the machine from suspending while a unit's flash is being written: a
// laptop that sleeps in the middle of a flash stream leaves the unit half
// written. Holds the system's keep-awake request (who: the program, why:
// writing the unit's flash) while at least one flash write runs: a logind
// "sleep" inhibitor lock on Linux, a system-required power request on
// Windows. Where the system cannot give one, writes go on without it and the
// diagnostics say so. Safe to use from several threads (kdmctl writes several
// units at once).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace kdm::startup {

class SleepInhibitor {
public:
    using Diagnostics = std::function<void(std::string_view)>;
    explicit SleepInhibitor(std::string who, Diagnostics diagnostics = {});
    ~SleepInhibitor();

    // One flash write begins or ends; the request is held while any runs.
    void writing(bool on);

    // A hook for the sequence hosts.
    std::function<void(bool)> hook()
    {
        return [this](bool on) { writing(on); };
    }

    static constexpr std::string_view Why = "writing the KDM-9's flash";

private:
    // The system's request while it is held; releasing it is destroying it.
    // One implementation per system.
    class Request;
    struct Release {
        void operator()(Request *request) const;
    };
    using HeldRequest = std::unique_ptr<Request, Release>;
    static HeldRequest take(const std::string &who, const Diagnostics &diagnostics);

    std::string m_who;
    Diagnostics m_diagnostics;
    std::mutex m_mutex;
    int m_writes = 0;
    HeldRequest m_request;
};

} // namespace kdm::startup
