#include "UnitConnection.h"

#include "devicelink/HidapiTransport.h"
#include "sim/SimEnvironment.h"
#include "ui/Logging.h"

namespace kdm::startup {

UnitSystem::UnitSystem()
{
    if (sim::simulatorRequested()) {
        m_simulator = std::make_unique<sim::Simulator>(sim::settingsFromEnvironment());
        m_transport = &m_simulator->transport();
    } else {
        m_hidTransport = std::make_unique<HidapiTransport>();
        m_transport = m_hidTransport.get();
    }
}

UnitSystem::~UnitSystem() = default;

const std::vector<std::string> &UnitSystem::warnings() const
{
    static const std::vector<std::string> none;
    return m_simulator ? m_simulator->warnings() : none;
}

UnitConnection::UnitConnection(std::span<const UsbIdentity> identities)
{
    for (const std::string &warning : m_system.warnings())
        qCWarning(ui::simLog).noquote() << QString::fromStdString(warning);
    m_link = std::make_unique<DeviceLink>(m_system.transport(), identities);
    m_link->setDiagnostics([](std::string_view text) {
        qCDebug(ui::linkLog).noquote() << QString::fromUtf8(text.data(), qsizetype(text.size()));
    });
}

UnitConnection::~UnitConnection() = default;

} // namespace kdm::startup
