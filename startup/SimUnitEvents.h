// The simulated units' comings and goings (KDM9_SIM_HOTPLUG) as unit events.
#pragma once

#include "devicelink/UnitEvents.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace kdm::sim {
class Simulator;
}

namespace kdm::startup {

class SimUnitEvents final : public UnitEvents {
public:
    explicit SimUnitEvents(sim::Simulator &simulator);
    ~SimUnitEvents() override; // the simulator tells it nothing more

    std::optional<UnitEvent> next(std::chrono::milliseconds timeout) override;

    // Where simulated unit `index` is plugged in: a port of its own.
    static std::string portOf(int index);

private:
    void add(int index, bool plugged);

    sim::Simulator &m_simulator;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<UnitEvent> m_events;
};

} // namespace kdm::startup
