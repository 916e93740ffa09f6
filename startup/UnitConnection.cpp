#include "UnitConnection.h"

#include "ui/Logging.h"

namespace kdm::startup {

UnitConnection::UnitConnection(std::span<const UsbIdentity> identities)
{
    for (const std::string &warning : m_system.warnings())
        qCWarning(ui::simLog).noquote() << QString::fromStdString(warning);
    m_link = std::make_unique<DeviceLink>(m_system.transport(), identities);
    m_link->setDiagnostics(ui::debugLogTo(ui::linkLog));
}

UnitConnection::~UnitConnection() = default;

} // namespace kdm::startup
