#include "SleepInhibitor.h"

#include "ui/Logging.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>

#include <unistd.h>

namespace kdm::startup {

SleepInhibitor::SleepInhibitor(QString who) : m_who(std::move(who)) {}

SleepInhibitor::~SleepInhibitor()
{
    if (m_lock >= 0)
        ::close(m_lock);
}

void SleepInhibitor::writing(bool on)
{
    std::lock_guard lock(m_mutex);
    if (on) {
        if (m_writes++ == 0)
            take();
        return;
    }
    if (m_writes > 0 && --m_writes == 0 && m_lock >= 0) {
        ::close(m_lock);
        m_lock = -1;
        qCDebug(ui::powerLog) << "sleep inhibitor released";
    }
}

void SleepInhibitor::take()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        qCDebug(ui::powerLog) << "no system bus: the flash is written without a sleep inhibitor";
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << m_who << QStringLiteral("writing the KDM-9's flash") << QStringLiteral("block");
    const QDBusReply<QDBusUnixFileDescriptor> reply = bus.call(call, QDBus::Block, 5000);
    if (!reply.isValid()) {
        qCDebug(ui::powerLog).noquote() << "no sleep inhibitor:" << reply.error().message();
        return;
    }
    m_lock = ::dup(reply.value().fileDescriptor());
    qCDebug(ui::powerLog) << "sleep inhibitor taken";
}

} // namespace kdm::startup
