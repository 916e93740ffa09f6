// The transport chosen once per run: with KDM9_SIMULATOR=1 the simulated
// units (configured by the KDM9_SIM_* variables), otherwise the system's HID
// devices. Only the programs' main() functions make one; below them nothing
// knows which transport it runs on.
#pragma once

#include "devicelink/Transport.h"
#include "devicelink/UnitEvents.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kdm::sim {
class Simulator;
}

namespace kdm::startup {

// What is wrong with KDM9_SIMULATOR and, when it asks for simulated units,
// with their settings (KDM9_SIM_*), one line each; empty when nothing is. A
// program that gets any ends with them before it makes a UnitSystem.
std::vector<std::string> simulatorSettingErrors();

class UnitSystem {
public:
    UnitSystem();
    ~UnitSystem(); // the simulated flash files are written back

    // Every interface the run can reach. Each unit may be driven from a
    // thread of its own, with a link of its own.
    Transport &transport() { return *m_transport; }
    sim::Simulator *simulator() { return m_simulator.get(); } // null on real hardware
    // Settings of the simulated units that could not be taken, and why.
    const std::vector<std::string> &warnings() const;
    // Receives the simulated units' warnings that come after start (a
    // hotplug line that cannot be read), on the thread that meets them.
    void setWarningListener(std::function<void(const std::string &warning)> listener);
    // The units' arrivals and departures from now on, or null with why in
    // `error` when the system cannot tell them.
    std::unique_ptr<UnitEvents> watchUnits(std::string &error);

private:
    std::unique_ptr<sim::Simulator> m_simulator;
    std::unique_ptr<Transport> m_systemTransport;
    Transport *m_transport = nullptr;
};

// The system's HID interfaces and their arrivals: one implementation per system.
std::unique_ptr<Transport> systemTransport();
std::unique_ptr<UnitEvents> systemUnitEvents(std::string &error);

} // namespace kdm::startup
