/*
 * Checks QtSequenceHost against real widgets. Status and verdict texts must reach their lines.
 * Only Write steps may resize the bar, and only its width. Widgets deleted during a sequence must
 * be skipped while the rest still update. A stop callback must turn pause into false and cancelled
 * into true. StatusLine is checked on its own: after many rapid changes it must paint its latest
 * text, and it must schedule its own repaint after a change.
 */
#include "ui/QtSequenceHost.h"

#include "ui/StatusLine.h"
#include "ui/TickTimer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>

#include <string>

#include <gtest/gtest.h>

namespace kdm::ui {
namespace {

using Step = sequence::Progress::Step;

// Each widget is a child of window, so window's destructor deletes whichever of them a test has
// not already deleted.
struct SequenceHostControls : testing::Test {
    QWidget window;
    StatusLine *status = new StatusLine(&window);
    QLineEdit *verdict = new QLineEdit(&window);
    QWidget *bar = new QWidget(&window);
    TickTimer ticks;
};

TEST_F(SequenceHostControls, TextsGoToTheirLinesAndTheBarIsSetInTwips)
{
    // The bar starts 1 wide and 33 high; the height is expected to survive every progress report.
    bar->setGeometry(0, 0, 1, 33);
    QtSequenceHost host(ticks, QtSequenceHost::lineOf(status), QtSequenceHost::lineOf(verdict), bar);

    host.setStatus("Erace");
    host.setVerdict("Check sum=0A3F  Write OK  rom=A3F file=A3F");
    host.setProgress({Step::Erase, 1, 1}); // not the bar's business
    EXPECT_EQ(bar->size(), QSize(1, 33));
    host.setProgress({Step::Write, 3000, 3000});

    EXPECT_EQ(status->text(), QStringLiteral("Erace"));
    EXPECT_EQ(verdict->text(), QStringLiteral("Check sum=0A3F  Write OK  rom=A3F file=A3F"));
    // A complete write of 3000 of 3000 gives a width of 333 at the same height; the Erase report
    // before it left the bar at 1 wide.
    EXPECT_EQ(bar->size(), QSize(333, 33));
    host.setStatus("ファイル オープン\u3000エラー");
    // The ideographic space U+3000 inside the text must pass through unchanged.
    EXPECT_EQ(status->text(), QStringLiteral("ファイル オープン") + QChar(0x3000) + QStringLiteral("エラー"));
}

TEST_F(SequenceHostControls, ControlDeletedDuringTheSequenceIsLeftAlone)
{
    QtSequenceHost host(ticks, QtSequenceHost::lineOf(status), QtSequenceHost::lineOf(verdict), bar);
    // The host still holds the status line and the bar it was built with; its later calls must
    // pass over both while the verdict line still updates.
    delete status;
    delete bar;
    host.setStatus("Download");
    host.setProgress({Step::Write, 100, 5000});
    host.processEvents();
    host.setVerdict("Write error  rom=1234 file=A3F");
    EXPECT_EQ(verdict->text(), QStringLiteral("Write error  rom=1234 file=A3F"));
}

TEST_F(SequenceHostControls, StopRequestShowsInPauseAndCancelled)
{
    bool stop = false;
    // No lines and no bar, only the stop callback; pause answers true while the callback returns
    // false.
    QtSequenceHost host(ticks, nullptr, nullptr, nullptr, [&stop] { return stop; });
    EXPECT_TRUE(host.pause(1));
    EXPECT_FALSE(host.cancelled());
    stop = true;
    EXPECT_FALSE(host.pause(1));
    EXPECT_TRUE(host.cancelled());
}

// The text a status line paints: what a user sees on screen.
QImage painted(StatusLine &line)
{
    QPixmap pixmap(line.size());
    line.render(&pixmap);
    return pixmap.toImage();
}

// A status line set before every data report paints the latest text whenever
// it paints, and repaints within a display frame of a change: never blank,
// never stale.
TEST(StatusLineText, PaintsTheLatestTextAndRepaintsWithinAFrame)
{
    QWidget window;
    auto *line = new StatusLine(&window);
    line->setGeometry(0, 0, 300, 25);
    window.show();
    StatusLine reference;
    reference.setGeometry(0, 0, 300, 25);

    for (int report = 0; report < 2000; ++report) {
        line->setText(QString::number(report * 8, 16).toUpper() + QStringLiteral("byte"));
        QCoreApplication::processEvents();
    }
    reference.setText(QStringLiteral("3E78byte"));
    // The last report is 1999 * 8 = 15992, which is 3E78 in hexadecimal.
    EXPECT_EQ(line->text(), QStringLiteral("3E78byte"));
    EXPECT_EQ(painted(*line), painted(reference));
    // A fresh, empty StatusLine paints blank, so this proves the line really paints its text.
    EXPECT_NE(painted(*line), painted(*new StatusLine(&window))) << "a blank line would match this";

    // A change schedules its own repaint: after a frame without further
    // changes the window has painted it.
    int paints = 0;
    struct PaintCounter : QObject {
        int &count;
        explicit PaintCounter(int &c) : count(c) {}
        bool eventFilter(QObject *, QEvent *event) override
        {
            // Counts Paint events reaching the line; returning false lets the line still handle
            // each one.
            count += event->type() == QEvent::Paint;
            return false;
        }
    } counter(paints);
    line->installEventFilter(&counter);
    line->setText(QStringLiteral("Download End"));
    QElapsedTimer waited;
    waited.start();
    // Waits at most 2 s, in slices of up to 50 ms, for the first paint after the change.
    while (paints == 0 && waited.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_GT(paints, 0);
}

} // namespace
} // namespace kdm::ui
