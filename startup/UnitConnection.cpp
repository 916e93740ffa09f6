/*
 * Builds the link on the run's transport, logging the system's warnings to simLog and the link's
 * diagnostics to linkLog.
 */
#include "UnitConnection.h"

#include "ui/Logging.h"

namespace kdm::startup {

UnitConnection::UnitConnection(std::span<const UsbIdentity> identities)
{
    const auto warn = [](const std::string &warning) {
        qCWarning(ui::simLog).noquote() << QString::fromStdString(warning);
    };
    // Warnings from start are logged before the listener is set, so they come first.
    for (const std::string &warning : m_system.warnings())
        warn(warning);
    m_system.setWarningListener(warn);
    m_link = std::make_unique<DeviceLink>(m_system.transport(), identities);
    m_link->setDiagnostics(ui::debugLogTo(ui::linkLog));
}

UnitConnection::~UnitConnection() = default;

} // namespace kdm::startup
