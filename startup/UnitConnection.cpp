#include "UnitConnection.h"

#include "devicelink/HidapiTransport.h"
#include "sim/SimEnvironment.h"
#include "ui/Logging.h"

namespace kdm::startup {

UnitConnection::UnitConnection(std::span<const UsbIdentity> identities)
{
    Transport *transport = nullptr;
    if (sim::simulatorRequested()) {
        m_simulator = std::make_unique<sim::Simulator>(sim::settingsFromEnvironment());
        for (const std::string &warning : m_simulator->warnings())
            qCWarning(ui::simLog).noquote() << QString::fromStdString(warning);
        transport = &m_simulator->transport();
    } else {
        m_hidTransport = std::make_unique<HidapiTransport>();
        transport = m_hidTransport.get();
    }
    m_link = std::make_unique<DeviceLink>(*transport, identities);
    m_link->setDiagnostics([](std::string_view text) {
        qCDebug(ui::linkLog).noquote() << QString::fromUtf8(text.data(), qsizetype(text.size()));
    });
}

UnitConnection::~UnitConnection() = default;

} // namespace kdm::startup
