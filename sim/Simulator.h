// The simulated units as a program meets them, made from SimSettings: each
// with its trace file and its flash kept in a file across runs, all listed
// on one bus, and with KDM9_SIM_HOTPLUG plugged in and pulled out as the
// hotplug file says.
#pragma once

#include "SimSettings.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kdm::sim {

class HotplugSource;

class Simulator {
public:
    explicit Simulator(SimSettings settings);
    // Stops reading the hotplug file (at once, even with a FIFO nobody writes
    // to), then asks the system to write the flash files to disk.
    ~Simulator();
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;

    // Every unit plugged in, listed in index order. Each unit may be driven
    // from a thread of its own; listing and opening may come from any thread.
    Transport &transport();
    // Whether units come and go as the hotplug file says.
    bool hotplug() const { return !m_settings.hotplugFile.empty(); }
    // How many unit indexes there are: the settings' count, 32 with hotplug.
    int unitCount() const { return m_settings.units; }
    // Unit `index` (std::out_of_range past unitCount()); with hotplug, one
    // that was never plugged in is made now, pulled out.
    SimTransport &unit(int index);
    // What could not be taken at start, and why.
    const std::vector<std::string> &warnings() const { return m_settings.warnings; }

    // Listeners: presence, called on the thread that reads the hotplug file
    // once a unit has been plugged in (true) or pulled out (false); each
    // warning after start (a line that cannot be read, a unit's file that
    // cannot be used, a hotplug file that fails), on the thread that meets it.
    // Warnings that come before a warning listener is set are kept for it,
    // the first 100 of them. Once a set returns, the listener it replaced is
    // not running and is never called again. A listener may use the units
    // but not set listeners.
    void setPresenceListener(std::function<void(int index, bool plugged)> listener);
    void setWarningListener(std::function<void(const std::string &warning)> listener);

    // Asks the system to write each unit's flash file to disk now (the file
    // holds every change already). False when any could not be.
    bool saveFlash();

private:
    class Unit;
    class Bus;

    Unit &made(int index);
    void readHotplug();
    void take(std::string_view line);
    void warn(std::string warning);

    SimSettings m_settings;
    std::mutex m_unitsMutex;
    std::vector<std::unique_ptr<Unit>> m_units; // by index; with hotplug null until first plugged in or asked for
    std::unique_ptr<Bus> m_bus;

    std::recursive_mutex m_listenersMutex; // a listener may meet a warning
    std::function<void(int, bool)> m_presenceListener;
    std::function<void(const std::string &)> m_warningListener;
    std::vector<std::string> m_warningsKept; // for a warning listener not yet set

    std::unique_ptr<HotplugSource> m_hotplug;
    std::thread m_reader; // last: it runs on everything above
};

} // namespace kdm::sim
