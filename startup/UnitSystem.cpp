/*
 * Chooses once, at construction, between simulated units and the system's HID transport; every
 * later call checks whether a simulator was made and either forwards to it or falls back to the
 * system's transport, event watch or an empty answer.
 */
#include "UnitSystem.h"

#include "SimUnitEvents.h"

#include "devicelink/InterfaceLock.h"
#include "sim/Simulator.h"

#include <cstdlib>

namespace kdm::startup {

std::vector<std::string> simulatorSettingErrors()
{
    if (std::optional<std::string> error = sim::simulatorChoiceError(std::getenv("KDM9_SIMULATOR")))
        return {std::move(*error)};
    // A bad KDM9_SIMULATOR value is reported alone; the settings are checked only when simulation
    // is asked for.
    return sim::simulatorRequested() ? sim::settingsFromEnvironment().errors : std::vector<std::string>{};
}

UnitSystem::UnitSystem()
{
    if (sim::simulatorRequested()) {
        sim::SimSettings settings = sim::settingsFromEnvironment();
        // Programs that share a flash file share its unit, held as a real one is.
        settings.lockFile = systemInterfaceLock;
        m_simulator = std::make_unique<sim::Simulator>(std::move(settings));
        // Points into the simulator that m_simulator owns, so it stays valid as long as this
        // UnitSystem.
        m_transport = &m_simulator->transport();
    } else {
        m_systemTransport = systemTransport();
        m_transport = m_systemTransport.get();
    }
}

UnitSystem::~UnitSystem() = default;

const std::vector<std::string> &UnitSystem::warnings() const
{
    // A static empty list, so the returned reference outlives the call on real hardware.
    static const std::vector<std::string> none;
    return m_simulator ? m_simulator->warnings() : none;
}

void UnitSystem::setWarningListener(std::function<void(const std::string &warning)> listener)
{
    // On real hardware the listener is dropped and never called.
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
