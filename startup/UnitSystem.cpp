#include "UnitSystem.h"

#include "sim/SimEnvironment.h"

namespace kdm::startup {

UnitSystem::UnitSystem()
{
    if (sim::simulatorRequested()) {
        m_simulator = std::make_unique<sim::Simulator>(sim::settingsFromEnvironment());
        m_transport = &m_simulator->transport();
    } else {
        m_systemTransport = systemTransport();
        m_transport = m_systemTransport.get();
    }
}

UnitSystem::~UnitSystem() = default;

const std::vector<std::string> &UnitSystem::warnings() const
{
    static const std::vector<std::string> none;
    return m_simulator ? m_simulator->warnings() : none;
}

} // namespace kdm::startup
