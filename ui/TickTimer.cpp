/*
 * Counts ticks of a precise QTimer, and runs the event loop in pause() until enough ticks have
 * passed, adding the time spent to a running total.
 */
#include "TickTimer.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace kdm::ui {

TickTimer::TickTimer(QObject *parent, std::chrono::milliseconds tick) : QObject(parent), m_timer(new QTimer(this))
{
    m_timer->setObjectName(QStringLiteral("Timer1"));
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(tick);
    connect(m_timer, &QTimer::timeout, this, &TickTimer::advance);
}

void TickTimer::advance()
{
    // The mask keeps the count within 0 to TickModulus - 1.
    m_timerTicks = static_cast<std::int16_t>((m_timerTicks + 1) & (TickModulus - 1));
}

bool TickTimer::pause(int ticks)
{
    const auto start = std::chrono::steady_clock::now();
    const QPointer<TickTimer> self(this);
    m_timerTicks = 0;
    // Nested pauses share the timer: it starts with the first pause and stops when the last one
    // ends.
    if (m_pausesWaiting++ == 0)
        m_timer->start();
    while (self && m_timerTicks < ticks)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // If the timer object was deleted during the wait, this returns without touching any member.
    if (!self)
        return false;
    if (--m_pausesWaiting == 0)
        m_timer->stop();
    m_pausedTotal += std::chrono::steady_clock::now() - start;
    return true;
}

} // namespace kdm::ui
