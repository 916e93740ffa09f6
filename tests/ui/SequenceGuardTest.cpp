/*
 * Checks how SequenceGuard keeps sequences from being cut short. A Unit hold disables every
 * registered sender, including ones added while it runs, until the last Unit hold ends, and then
 * re-enables only what it disabled; a Window hold leaves the senders alone. A close is put off
 * while the window's own sequence runs, or while a Unit hold runs elsewhere and the window sends
 * on close. A put-off close hides the window, asks its own sequence to stop and happens once when
 * nothing holds it; withdrawClose drops it. endProgram runs its callback at once, or after the
 * last running sequence ends.
 */
#include "ui/SequenceGuard.h"

#include <QCloseEvent>
#include <QPushButton>

#include <optional>

#include <gtest/gtest.h>

namespace kdm::ui {
namespace {

using Hold = SequenceGuard::Hold;

// A window whose close handling asks the guard, as every window does.
class GuardedWindow : public QWidget {
public:
    GuardedWindow(SequenceGuard &guard, bool sendsOnClose) : m_guard(guard), m_sendsOnClose(sendsOnClose) {}
    int closes = 0;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        // True means the guard has taken this close for later; the window is hidden meanwhile, and
        // the repeated close comes back through here.
        if (m_guard.putOffClose(this, event, m_sendsOnClose, /*hideMeanwhile=*/true))
            return;
        // Counts only the closes that really happen, so a test can see a put-off close happen
        // exactly once.
        ++closes;
        event->accept();
    }

private:
    SequenceGuard &m_guard;
    bool m_sendsOnClose;
};

TEST(SequenceGuard, AUnitHoldDisablesSendersUntilItEndsAndRestoresOnlyWhatItDisabled)
{
    SequenceGuard guard;
    QWidget owner;
    QPushButton enabled, alreadyDisabled, window;
    alreadyDisabled.setEnabled(false);
    for (QWidget *sender : {&enabled, &alreadyDisabled, &window})
        guard.addSender(sender);
    {
        const SequenceGuard::Running capture = guard.start(&owner, Hold::Window);
        // A Window hold leaves the senders enabled.
        EXPECT_TRUE(enabled.isEnabled()); // a window's own sequence leaves the others alone
    }
    {
        std::optional<SequenceGuard::Running> download = guard.start(&owner, Hold::Unit);
        EXPECT_FALSE(enabled.isEnabled());
        EXPECT_FALSE(window.isEnabled());
        QPushButton lateSender; // a window opened during the download
        guard.addSender(&lateSender);
        // A sender added during a Unit hold is disabled at once and re-enabled with the rest.
        EXPECT_FALSE(lateSender.isEnabled());
        {
            const SequenceGuard::Running second = guard.start(&owner, Hold::Unit);
        }
        // The inner Unit hold has ended, but the outer one still runs, so the sender stays
        // disabled.
        EXPECT_FALSE(enabled.isEnabled()) << "released while the first hold still runs";
        download.reset();
        EXPECT_TRUE(lateSender.isEnabled());
    }
    EXPECT_TRUE(enabled.isEnabled());
    EXPECT_TRUE(window.isEnabled());
    // It was disabled before the hold, so the hold does not re-enable it.
    EXPECT_FALSE(alreadyDisabled.isEnabled());
}

TEST(SequenceGuard, ClosesArePutOffWhileTheyWouldCutASequenceShort)
{
    SequenceGuard guard;
    QWidget elsewhere;
    struct Case {
        const char *what;
        bool ownSequence;
        Hold elsewhereHold;
        bool sendsOnClose;
        bool putOff;
    };
    const Case cases[] = {
        {"its own sequence runs", true, Hold::Window, false, true},
        {"a download elsewhere, closing sends", false, Hold::Unit, true, true},
        {"a download elsewhere, closing sends nothing", false, Hold::Unit, false, false},
        {"a capture elsewhere, closing sends", false, Hold::Window, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GuardedWindow window(guard, c.sendsOnClose);
        window.show();
        std::optional<SequenceGuard::Running> own;
        if (c.ownSequence)
            own.emplace(guard.start(&window, Hold::Window));
        std::optional<SequenceGuard::Running> other = guard.start(&elsewhere, c.elsewhereHold);

        // close() returns false when the guard puts the close off.
        EXPECT_EQ(window.close(), !c.putOff);
        EXPECT_EQ(window.closes, c.putOff ? 0 : 1);
        if (own) {
            EXPECT_TRUE(own->stopRequested()); // asked to stop at its next safe point
        }
        EXPECT_FALSE(other->stopRequested());
        // In every case the window is hidden, whether closed at once or hidden while its close
        // waits.
        EXPECT_FALSE(window.isVisible());

        own.reset();
        other.reset();
        // When a close was not put off, the count is already 1 and releasing the holds does not
        // close the window again.
        EXPECT_EQ(window.closes, 1); // the put-off close happened once, when nothing held it
    }
}

TEST(SequenceGuard, AWindowShownAgainStaysOpen)
{
    SequenceGuard guard;
    GuardedWindow window(guard, false);
    window.show();
    {
        const SequenceGuard::Running capture = guard.start(&window, Hold::Window);
        EXPECT_FALSE(window.close());
        window.show();
        // The window was shown again, so withdrawing its close means it is not closed when the
        // capture ends.
        guard.withdrawClose(&window);
    }
    EXPECT_EQ(window.closes, 0);
    EXPECT_TRUE(window.isVisible());
}

TEST(SequenceGuard, TheProgramEndsOnceEverySequenceHasStopped)
{
    SequenceGuard guard;
    QWidget a, b;
    int ends = 0;
    guard.endProgram([&ends] { ++ends; });
    EXPECT_EQ(ends, 1); // nothing runs: at once

    std::optional<SequenceGuard::Running> capture = guard.start(&a, Hold::Window);
    std::optional<SequenceGuard::Running> download = guard.start(&b, Hold::Unit);
    guard.endProgram([&ends] { ++ends; });
    EXPECT_TRUE(capture->stopRequested());
    EXPECT_TRUE(download->stopRequested());
    capture.reset();
    // The download still runs, so the program has not ended yet.
    EXPECT_EQ(ends, 1);
    download.reset();
    EXPECT_EQ(ends, 2);
}

} // namespace
} // namespace kdm::ui
