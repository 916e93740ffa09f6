/*
 * Each Running owns a shared State entry in m_running, and destroying it calls finished().
 * finished() removes the entry, re-enables senders once the last unit hold ends, closes windows
 * whose put-off close is no longer held, and then runs a put-off program end or emits idle.
 */
#include "SequenceGuard.h"

#include <QCloseEvent>

#include <algorithm>

namespace kdm::ui {

struct SequenceGuard::Running::State {
    // A QPointer, so a deleted window no longer matches runningIn().
    QPointer<QWidget> owner;
    Hold hold = Hold::Window;
    bool stopRequested = false;
};

SequenceGuard::Running::Running(SequenceGuard &guard, std::shared_ptr<State> state)
    : m_guard(&guard), m_state(std::move(state))
{
}

SequenceGuard::Running::Running(Running &&other) noexcept
    : m_guard(other.m_guard), m_state(std::move(other.m_state))
{
    // A moved-from Running has a null guard and state, so its destructor cannot end the sequence
    // twice.
    other.m_guard = nullptr;
}

SequenceGuard::Running::~Running()
{
    // If the guard has already been deleted, its QPointer is null and nothing happens.
    if (m_guard && m_state)
        m_guard->finished(m_state);
}

bool SequenceGuard::Running::stopRequested() const
{
    return m_state && m_state->stopRequested;
}

SequenceGuard::SequenceGuard(QObject *parent) : QObject(parent) {}

SequenceGuard::~SequenceGuard() = default;

void SequenceGuard::addSender(QWidget *sender)
{
    m_senders.append(sender);
    if (holdsUnit() && sender->isEnabled()) {
        sender->setEnabled(false);
        m_blocked.append(sender);
    }
}

SequenceGuard::Running SequenceGuard::start(QWidget *owner, Hold hold)
{
    auto state = std::make_shared<Running::State>();
    state->owner = owner;
    state->hold = hold;
    // Checked before the push, so only the first unit hold disables the senders; later unit holds
    // find them already disabled.
    const bool blockNow = hold == Hold::Unit && !holdsUnit();
    m_running.push_back(state);
    if (blockNow)
        blockSenders();
    return Running(*this, state);
}

bool SequenceGuard::holdsUnit() const
{
    return std::any_of(m_running.begin(), m_running.end(), [](const auto &state) { return state->hold == Hold::Unit; });
}

bool SequenceGuard::runningIn(const QWidget *window) const
{
    return std::any_of(m_running.begin(), m_running.end(),
                       [window](const auto &state) { return state->owner == window; });
}

bool SequenceGuard::holdsClose(const QWidget *window, bool sendsOnClose) const
{
    return runningIn(window) || (sendsOnClose && holdsUnit());
}

bool SequenceGuard::putOffClose(QWidget *window, QCloseEvent *event, bool sendsOnClose, bool hideMeanwhile)
{
    if (!holdsClose(window, sendsOnClose))
        return false;
    // Only this window's sequences are asked to stop; another window's unit hold is waited out.
    for (const auto &state : m_running)
        if (state->owner == window)
            state->stopRequested = true;
    event->ignore();
    // A repeated close of the same window adds no second entry and keeps the first sendsOnClose.
    const bool waiting = std::any_of(m_closeWaiting.begin(), m_closeWaiting.end(),
                                     [window](const WaitingClose &close) { return close.window == window; });
    if (!waiting)
        m_closeWaiting.append({window, sendsOnClose});
    if (hideMeanwhile)
        window->hide();
    return true;
}

void SequenceGuard::withdrawClose(const QWidget *window)
{
    m_closeWaiting.removeIf([window](const WaitingClose &close) { return close.window == window; });
}

void SequenceGuard::endProgram(std::function<void()> end)
{
    // With nothing running, `end` is called right away.
    if (!running()) {
        end();
        return;
    }
    m_endProgram = std::move(end);
    for (const auto &state : m_running)
        state->stopRequested = true;
}

void SequenceGuard::finished(const std::shared_ptr<Running::State> &state)
{
    // Read before the erase, to detect the moment the last unit hold ends.
    const bool heldUnit = holdsUnit();
    m_running.erase(std::remove(m_running.begin(), m_running.end(), state), m_running.end());
    if (heldUnit && !holdsUnit())
        releaseSenders();
    // A window closed here is deleted later, from the event loop, so the
    // sequence's own frames still unwind on a live window.
    closeWindowsNoLongerHeld();
    // While any sequence remains, a put-off end keeps waiting.
    if (running())
        return;
    if (m_endProgram) {
        // Cleared before the call, so `end` runs only once.
        std::exchange(m_endProgram, nullptr)();
        return;
    }
    emit idle();
}

void SequenceGuard::blockSenders()
{
    for (const QPointer<QWidget> &sender : std::as_const(m_senders)) {
        if (sender && sender->isEnabled()) {
            sender->setEnabled(false);
            m_blocked.append(sender);
        }
    }
}

void SequenceGuard::releaseSenders()
{
    // Emptying m_blocked means only senders this guard disabled are re-enabled, and only once.
    for (const QPointer<QWidget> &sender : std::exchange(m_blocked, {}))
        if (sender)
            sender->setEnabled(true);
}

void SequenceGuard::closeWindowsNoLongerHeld()
{
    QList<QPointer<QWidget>> closing;
    // Entries whose window was deleted are dropped too. Windows are closed only after the loop,
    // because close handling may call putOffClose or withdrawClose and change m_closeWaiting.
    for (auto close = m_closeWaiting.begin(); close != m_closeWaiting.end();) {
        if (close->window && holdsClose(close->window, close->sendsOnClose)) {
            ++close;
            continue;
        }
        closing.append(close->window);
        close = m_closeWaiting.erase(close);
    }
    for (const QPointer<QWidget> &window : std::as_const(closing))
        if (window)
            window->close();
}

} // namespace kdm::ui
