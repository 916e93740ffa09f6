/*
 * Queues the simulator's presence callbacks as unit events, handed out oldest first by next().
 * add() runs on the hotplug reader thread, or on the constructing thread for units already
 * present.
 */
#include "SimUnitEvents.h"

#include "sim/Simulator.h"

namespace kdm::startup {

SimUnitEvents::SimUnitEvents(sim::Simulator &simulator) : m_simulator(simulator)
{
    // Listening starts before the units present are listed: a unit plugged
    // in between is told twice, never missed.
    m_simulator.setPresenceListener([this](int index, bool plugged) { add(index, plugged); });
    // Each listed path is matched against every index's unitPath; a path matching none queues
    // nothing.
    for (const InterfaceInfo &present : m_simulator.transport().enumerate())
        for (int index = 0; index < m_simulator.unitCount(); ++index)
            if (sim::unitPath(index) == present.path)
                add(index, true);
}

SimUnitEvents::~SimUnitEvents()
{
    // Once this returns the old listener is not running, so no callback reaches a destroyed queue.
    m_simulator.setPresenceListener({});
}

std::string SimUnitEvents::portOf(int index)
{
    return "sim-" + std::to_string(index);
}

void SimUnitEvents::add(int index, bool plugged)
{
    UnitEvent event;
    event.kind = plugged ? UnitEvent::Kind::Arrived : UnitEvent::Kind::Left;
    event.interface.path = sim::unitPath(index);
    event.port = portOf(index);
    // An arrival takes the whole listed interface; if the unit is already gone from the listing,
    // only its path and port remain.
    if (plugged)
        for (const InterfaceInfo &present : m_simulator.transport().enumerate())
            if (present.path == event.interface.path)
                event.interface = present;
    std::lock_guard lock(m_mutex);
    m_events.push_back(std::move(event));
    m_changed.notify_one();
}

std::optional<UnitEvent> SimUnitEvents::next(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    if (!m_changed.wait_for(lock, timeout, [this] { return !m_events.empty(); }))
        return std::nullopt;
    UnitEvent event = std::move(m_events.front());
    m_events.pop_front();
    return event;
}

} // namespace kdm::startup
