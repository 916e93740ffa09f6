// One program's answer to "is a sequence with the unit running?".
//
// A long sequence (a download, an update run, a capture, REC, the timing
// window's opening or file load) processes window events while it runs, so
// other handlers can run in the middle of it. The guard is where every window
// asks and tells:
// - A sequence that holds the unit (a flash download, an update run) disables
//   every control and tool window that could send to the unit, until it ends:
//   a report of theirs would fall into the flash stream, or be refused and
//   lost. Windows register those senders once.
// - A window's close, and the program's end, are put off while a sequence
//   they would cut short runs; the sequence is asked to stop at its next safe
//   point, and the close or end follows once it has ended.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QCloseEvent;

namespace kdm::ui {

class SequenceGuard : public QObject {
    Q_OBJECT
public:
    enum class Hold {
        Window, // the sequence's own window decides what it disables
        Unit,   // nothing else may reach the unit: every sender is disabled
    };

    // One running sequence; it ends when this goes.
    class Running {
    public:
        Running(Running &&other) noexcept;
        Running &operator=(Running &&) = delete;
        ~Running();
        // True once its window's close or the program's end asked it to stop.
        bool stopRequested() const;

    private:
        friend class SequenceGuard;
        struct State;
        Running(SequenceGuard &guard, std::shared_ptr<State> state);
        QPointer<SequenceGuard> m_guard;
        std::shared_ptr<State> m_state;
    };

    explicit SequenceGuard(QObject *parent = nullptr);
    ~SequenceGuard() override;

    // A control or a whole tool window that sends to the unit on its own. A
    // sender registered while a sequence holds the unit is disabled at once.
    void addSender(QWidget *sender);

    // Starts a sequence run from `owner` (a window).
    [[nodiscard]] Running start(QWidget *owner, Hold hold);

    bool running() const { return !m_running.empty(); }
    bool holdsUnit() const;
    bool runningIn(const QWidget *window) const;

    // For a window's close handling. Puts the close off while a sequence of
    // this window runs (asking it to stop) or, when `sendsOnClose`, while a
    // sequence holds the unit (the window's closing command would be lost):
    // the event is ignored, the window hidden when `hideMeanwhile`, and closed
    // again once nothing holds it. Returns true when the close was put off.
    bool putOffClose(QWidget *window, QCloseEvent *event, bool sendsOnClose, bool hideMeanwhile);
    // Forgets a put-off close of `window`: shown again, it stays open.
    void withdrawClose(const QWidget *window);

    // Ends the program with `end`: at once when no sequence runs, otherwise
    // after asking every sequence to stop, once the last has ended.
    void endProgram(std::function<void()> end);

signals:
    // The last running sequence has ended.
    void idle();

private:
    void finished(const std::shared_ptr<Running::State> &state);
    void blockSenders();
    void releaseSenders();
    void closeWindowsNoLongerHeld();
    bool holdsClose(const QWidget *window, bool sendsOnClose) const;

    std::vector<std::shared_ptr<Running::State>> m_running;
    QList<QPointer<QWidget>> m_senders;
    QList<QPointer<QWidget>> m_blocked; // senders this guard disabled
    struct WaitingClose {
        QPointer<QWidget> window;
        bool sendsOnClose = false;
    };
    QList<WaitingClose> m_closeWaiting;
    std::function<void()> m_endProgram;
};

} // namespace kdm::ui
