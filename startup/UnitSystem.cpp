#include "UnitSystem.h"

#include "SimUnitEvents.h"

#include "sim/SimEnvironment.h"

namespace kdm::startup {

std::vector<std::string> simulatorSettingErrors()
{
    return sim::simulatorRequested() ? sim::settingsFromEnvironment().errors : std::vector<std::string>{};
}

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

void UnitSystem::setWarningListener(std::function<void(const std::string &warning)> listener)
{
    if (m_simulator)
        m_simulator->setWarningListener(std::move(listener));
}

std::unique_ptr<UnitEvents> UnitSystem::watchUnits(std::string &error)
{
    if (m_simulator)
        return std::make_unique<SimUnitEvents>(*m_simulator);
    return systemUnitEvents(error);
}

} // namespace kdm::startup
