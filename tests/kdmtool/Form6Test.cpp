/*
 * Google Test cases for the timing window Form6, run against a simulated unit and transport so
 * that each report the window sends can be checked byte by byte. WindowFixture builds the program
 * with fast pause ticks, points the scripted file dialogs at a temporary documents folder, and
 * forwards every transport trace line to an optional onReport hook. Tests use that hook through
 * afterReport to close, delete or click at an exact point in a report sequence. Helpers find
 * controls by object name, click scroll-bar parts by their style geometry, and keep only write
 * reports or rebuild the expected write report for a group of mirror bytes. The cases cover
 * layout, the opening read, bar commits, file save and load, and how closing interacts with
 * downloads and a shut-down program.
 */
#include "kdmtool/Form1.h"
#include "kdmtool/Form6.h"

#include "support/ProgramFixture.h"
#include "support/TraceReports.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace kdmtool {
namespace {

using kdm::Command;
using kdm::CommandBytes8;
using kdm::test::ScriptedDialogs;
using kdm::test::sentReports;

// Every register address in these tests is Base plus an offset; a two-byte parameter keeps its low
// byte at one offset and its high byte two further on, so h2pos lives at Base + 2 and Base + 4.
constexpr std::uint16_t Base = kdm::sim::SimulatedUnit::DefaultTimingBase; // 0x1240

// The unit's values as the simulated unit comes up, in table order.
constexpr std::array<int, 14> UnitValues{300, 36, 1344, 806, 12, 10, 1056, 628, 128, 4, 216, 800, 27, 600};

// Each test builds its own fixture, so the simulated unit, the trace and the dialogs start fresh
// every time.
struct WindowFixture : kdm::test::ToolFixture {
    WindowFixture()
    {
        // Pauses count ticks; fast ticks keep the tests quick without changing what is sent.
        ticks.timer()->setInterval(1);
        // The save and load dialogs open in this folder; clearing it, as
        // WithoutADocumentsFolderNoDialogIsShown does, stops any dialog from being shown.
        dialogs.documents = documents.path();
        // onReport is read each time a line arrives, so a test may set it after construction and
        // have it apply from the next report on.
        transport.setTraceSink([this](std::string_view line) {
            if (onReport)
                onReport(line);
        });
    }

    // Opens the window as the main window does and waits for its opening to end.
    QPointer<Form6> open()
    {
        QPointer<Form6> window = new Form6(program.services, program.timing);
        // With delete-on-close the QPointer becomes null when the window closes, which the wait
        // below and the tests check for.
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        // The wait also ends if the window was deleted during its opening, so it never reads
        // through a null pointer.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window || !window->isLoading(); }));
        return window;
    }

    QString file(const char *name) const { return documents.filePath(QLatin1String(name)); }

    // A file in the documents folder holding `bytes`; its path.
    QString writeFile(const char *name, const QByteArray &bytes) const
    {
        // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function that
        // returns a value; a failed write still fails the test.
        QFile out(file(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        EXPECT_EQ(out.write(bytes), bytes.size());
        return out.fileName();
    }

    // The folder and its files are removed when the fixture is destroyed at the end of each test.
    QTemporaryDir documents;
    // Called with every trace line as the report crosses the wire.
    std::function<void(std::string_view)> onReport;
};

// A missing control fails the test with its name and returns null, so the caller crashes loudly
// rather than checking the wrong widget.
template <typename Control> Control *control(QWidget *window, const QString &name)
{
    auto *found = window->findChild<Control *>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

QScrollBar *bar(QWidget *window, const char *name)
{
    return control<QScrollBar>(window, QLatin1String(name));
}

// Each bar's number box has the bar's name with "_txt" added, for example "h2pos_txt".
QString text(QWidget *window, const char *name)
{
    return control<QLineEdit>(window, QLatin1String(name) + QStringLiteral("_txt"))->text();
}

// Calls `action` (from the event loop, so inside a pause) once the n-th
// report with the given command code has gone out.
std::function<void(std::string_view)> afterReport(Command command, int n, std::function<void()> action)
{
    // The lambda is copied into std::function and captures by value, so the counter is held
    // through a shared_ptr that every copy shares and can change.
    auto seen = std::make_shared<int>(0);
    // Trace lines start with "OUT", the command code as two upper-case hex digits, and a space;
    // for a code of 0x10 the prefix is "OUT 10 ".
    const std::string prefix =
        QStringLiteral("OUT %1 ").arg(kdm::code(command), 2, 16, QLatin1Char('0')).toUpper().toStdString();
    // Only the n-th match fires; later matching reports push the count past n, so the action runs
    // once.
    return [=](std::string_view line) {
        if (line.starts_with(prefix) && ++*seen == n)
            QTimer::singleShot(0, action);
    };
}

// Clicks must land on the arrow, the track or the thumb whatever style is in use, so the point is
// taken from the style's own layout of this bar instead of from fixed pixels.
QPoint subControlCentre(QScrollBar *scrollBar, QStyle::SubControl part)
{
    QStyleOptionSlider option;
    option.initFrom(scrollBar);
    option.orientation = scrollBar->orientation();
    // The flag is set along with orientation because styles may read either one when laying out
    // the parts; the bars here are horizontal.
    option.state |= QStyle::State_Horizontal;
    option.minimum = scrollBar->minimum();
    option.maximum = scrollBar->maximum();
    option.sliderPosition = scrollBar->sliderPosition();
    option.sliderValue = scrollBar->value();
    option.singleStep = scrollBar->singleStep();
    option.pageStep = scrollBar->pageStep();
    option.subControls = QStyle::SC_All;
    return scrollBar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, scrollBar).center();
}

// The timing window the main window has on show.
Form6 *shownForm6()
{
    // Form1 creates the window itself, so tests that open it through Form1 have no pointer until
    // it is found here among the visible top-level widgets.
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *form6 = qobject_cast<Form6 *>(window); form6 && form6->isVisible())
            return form6;
    return nullptr;
}

// Keeps only reports whose first byte is 0x11 or 0x12, the write and write-end commands, so the
// read and access reports of the opening are left out of the counts.
std::vector<CommandBytes8> writes(const kdm::sim::SimTransport &transport)
{
    std::vector<CommandBytes8> sent = sentReports(transport);
    std::erase_if(sent, [](const CommandBytes8 &r) { return r[0] != 0x11 && r[0] != 0x12; });
    return sent;
}

// Rebuilds the report the window sends for one group: the command, a zero, the 16-bit address Base
// + offset low byte first, then the four mirror bytes starting at offset; offset 72 gives address
// bytes 0x88 and 0x12 with mirror[72..75].
CommandBytes8 groupReport(std::uint8_t command, int offset, const std::array<std::uint8_t, 257> &mirror)
{
    const auto n = static_cast<std::size_t>(offset);
    return {command,
            0,
            static_cast<std::uint8_t>((Base + offset) & 0xFF),
            static_cast<std::uint8_t>((Base + offset) >> 8),
            mirror[n],
            mirror[n + 1],
            mirror[n + 2],
            mirror[n + 3]};
}

// The window is only constructed, not shown, so this checks the layout and initial values alone.
TEST(Form6, HasItsControlsInTheirPlaces)
{
    WindowFixture f;
    Form6 window(f.program.services, f.program.timing);

    EXPECT_EQ(window.windowTitle(), QStringLiteral("入出力映像信号調整"));
    EXPECT_EQ(window.size(), QSize(552, 340));
    struct Frame {
        const char *name;
        QString caption;
        QRect pixels;
    };
    // Each frame is checked for caption and geometry relative to the window; the scroll bars below
    // are checked relative to their frame.
    for (const Frame &frame : {Frame{"Frame1", QStringLiteral("入力信号タイミング"), QRect(8, 8, 257, 153)},
                               Frame{"Frame2", QStringLiteral("入力信号Clamp"), QRect(288, 16, 249, 97)},
                               Frame{"Frame3", QStringLiteral("出力同期タイミング"), QRect(288, 128, 257, 153)},
                               Frame{"Frame4", QStringLiteral("出力信号タイミング"), QRect(8, 168, 257, 153)}}) {
        auto *box = control<QGroupBox>(&window, QLatin1String(frame.name));
        EXPECT_EQ(box->title(), frame.caption);
        EXPECT_EQ(box->geometry(), frame.pixels);
    }
    struct Row {
        const char *name;
        const char *frame;
        QRect barPixels;
        int maximum;
    };
    // Only some of the bars are listed; the position and size bars go to 4095 and the clamp and
    // hsw bars to 255.
    for (const Row &row :
         {Row{"h2pos", "Frame1", QRect(48, 24, 145, 25), 4095}, Row{"v2size", "Frame1", QRect(48, 120, 145, 25), 4095},
          Row{"clamp_start", "Frame2", QRect(96, 16, 97, 25), 255},
          Row{"clamp_width", "Frame2", QRect(96, 48, 97, 25), 255}, Row{"hsw", "Frame3", QRect(96, 88, 97, 25), 255},
          Row{"pv1pos", "Frame4", QRect(48, 56, 145, 25), 4095},
          Row{"ph1size", "Frame4", QRect(48, 88, 145, 25), 4095}}) {
        SCOPED_TRACE(row.name);
        QScrollBar *scrollBar = bar(&window, row.name);
        EXPECT_EQ(scrollBar->parentWidget()->objectName(), QLatin1String(row.frame));
        EXPECT_EQ(scrollBar->geometry(), row.barPixels);
        EXPECT_EQ(scrollBar->minimum(), 0);
        EXPECT_EQ(scrollBar->maximum(), row.maximum);
        EXPECT_EQ(scrollBar->singleStep(), 1);
        EXPECT_EQ(scrollBar->pageStep(), 1);
        EXPECT_EQ(scrollBar->value(), 0);
        auto *box = control<QLineEdit>(&window, QLatin1String(row.name) + QStringLiteral("_txt"));
        // Before any value arrives, each box holds the three-digit "000", a form that a later
        // change never produces.
        EXPECT_EQ(box->text(), QStringLiteral("000"));
        EXPECT_EQ(box->geometry(), QRect(200, row.barPixels.top(), 41, 25));
    }
    QStringList labels;
    for (const QLabel *label : window.findChildren<QLabel *>())
        labels << label->text();
    // The three checks together pin the exact label texts, including that the width label uses a
    // space while the start label uses an underscore.
    EXPECT_TRUE(labels.contains(QStringLiteral("clamp width")));
    EXPECT_TRUE(labels.contains(QStringLiteral("clamp_start")));
    EXPECT_FALSE(labels.contains(QStringLiteral("clamp_width")));
    EXPECT_EQ(labels.size(), 14);
    EXPECT_EQ(control<QPushButton>(&window, QStringLiteral("Command1"))->text(), QStringLiteral("data save"));
    EXPECT_EQ(control<QPushButton>(&window, QStringLiteral("Command1"))->geometry(), QRect(296, 296, 113, 33));
    EXPECT_EQ(control<QPushButton>(&window, QStringLiteral("Command2"))->text(), QStringLiteral("data load"));
    EXPECT_EQ(control<QPushButton>(&window, QStringLiteral("Command2"))->geometry(), QRect(432, 296, 113, 33));
}

// Sets v2pos to 0 in the unit so that one bar receives a value equal to its starting value.
TEST(Form6, OpeningReadsTheBlockAndSetsTheBarsWithoutWriting)
{
    WindowFixture f;
    for (int k : {6, 8}) // v2pos = 0 in the unit
        f.unit().setTimingRegister(static_cast<std::uint16_t>(Base + k), 0);

    QPointer<Form6> window = new Form6(f.program.services, f.program.timing);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    // Until the block is read, nothing can be changed.
    EXPECT_FALSE(control<QGroupBox>(window, QStringLiteral("Frame1"))->isEnabled());
    EXPECT_FALSE(control<QPushButton>(window, QStringLiteral("Command2"))->isEnabled());
    // Only after loading ends are the frames and the load button enabled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isLoading(); }));

    const std::vector<CommandBytes8> sent = sentReports(f.transport);
    // One access-open report plus ten block reads of eight bytes each, covering offsets 0 to 79.
    ASSERT_EQ(sent.size(), 11u);
    EXPECT_EQ(sent[0][0], 0x0F);
    EXPECT_EQ(sent[0][1], 1);
    for (std::size_t block = 0; block < 10; ++block) {
        EXPECT_EQ(sent[block + 1][0], 0x10);
        // The address low byte steps by eight, 0x40, 0x48 and so on up to 0x88, while the high
        // byte stays 0x12.
        EXPECT_EQ(sent[block + 1][2], 0x40 + 8 * block);
        EXPECT_EQ(sent[block + 1][3], 0x12);
    }
    for (std::size_t i = 0; i < TimingParameters.size(); ++i) {
        const char *name = TimingParameters[i].name;
        // Index 1 is v2pos, zeroed above; every other bar should show the unit's start value.
        const int expected = i == 1 ? 0 : UnitValues[i];
        EXPECT_EQ(bar(window, name)->value(), expected) << name;
        // A bar that stays at 0 raises no change, so its box keeps "000".
        EXPECT_EQ(text(window, name), expected == 0 ? QStringLiteral("000") : QString::number(expected)) << name;
    }
    EXPECT_TRUE(control<QGroupBox>(window, QStringLiteral("Frame1"))->isEnabled());
    EXPECT_TRUE(control<QPushButton>(window, QStringLiteral("Command2"))->isEnabled());
    delete window;
}

// h2pos starts at 300, and the trace is cleared so the counts below cover only the changes made
// here.
TEST(Form6, BarsCommitOnArrowsTrackClicksKeysAndThumbReleaseOnly)
{
    WindowFixture f;
    QPointer<Form6> window = f.open();
    QScrollBar *h2pos = bar(window, "h2pos");
    ASSERT_EQ(h2pos->value(), 300);
    f.transport.clearTrace();

    // The write report carries the parameter's low byte at index 4 and its high byte at index 6,
    // matching the mirror offsets 2 and 4 of h2pos inside the group sent; -1 means no write was
    // sent yet.
    const auto lastWrite = [&] {
        const std::vector<CommandBytes8> sent = sentReports(f.transport, Command::TimingWrite);
        return sent.empty() ? -1 : sent.back()[4] | (sent.back()[6] << 8);
    };

    QTest::mouseClick(h2pos, Qt::LeftButton, {}, subControlCentre(h2pos, QStyle::SC_ScrollBarAddLine));
    EXPECT_EQ(h2pos->value(), 301);
    EXPECT_EQ(text(window, "h2pos"), QStringLiteral("301"));
    // Each committed change sends one write and one write-end report, so after three commits the
    // count is 6.
    EXPECT_EQ(writes(f.transport).size(), 2u); // TimingWrite, TimingWriteEnd
    EXPECT_EQ(lastWrite(), 301);

    QTest::mouseClick(h2pos, Qt::LeftButton, {}, subControlCentre(h2pos, QStyle::SC_ScrollBarAddPage));
    EXPECT_EQ(h2pos->value(), 302); // a click in the track is a step of 1
    EXPECT_EQ(lastWrite(), 302);

    h2pos->setFocus();
    QTest::keyClick(h2pos, Qt::Key_Left);
    EXPECT_EQ(h2pos->value(), 301);
    EXPECT_EQ(lastWrite(), 301);
    EXPECT_EQ(writes(f.transport).size(), 6u);

    // Dragging the thumb writes nothing until it is let go.
    const QPoint thumb = subControlCentre(h2pos, QStyle::SC_ScrollBarSlider);
    // While the thumb is held only sliderPosition moves; value, the box and the unit change when
    // the button is let go.
    QTest::mousePress(h2pos, Qt::LeftButton, {}, thumb);
    QTest::mouseMove(h2pos, thumb + QPoint(30, 0));
    QTest::mouseMove(h2pos, thumb + QPoint(60, 0));
    EXPECT_GT(h2pos->sliderPosition(), 301);
    EXPECT_EQ(h2pos->value(), 301);
    EXPECT_EQ(text(window, "h2pos"), QStringLiteral("301"));
    EXPECT_EQ(writes(f.transport).size(), 6u);
    const int released = h2pos->sliderPosition();
    QTest::mouseRelease(h2pos, Qt::LeftButton, {}, thumb + QPoint(60, 0));
    EXPECT_EQ(h2pos->value(), released);
    EXPECT_EQ(writes(f.transport).size(), 8u);
    EXPECT_EQ(lastWrite(), released);
    // The released value has reached the unit's own registers, not just the trace.
    EXPECT_EQ(f.unit().timingRegister(Base + 2) | (f.unit().timingRegister(Base + 4) << 8), released);

    // A change to 0 shows "0", not the initial "000".
    QScrollBar *vsw = bar(window, "vsw");
    vsw->setFocus();
    QTest::keyClick(vsw, Qt::Key_Home);
    EXPECT_EQ(vsw->value(), 0);
    EXPECT_EQ(text(window, "vsw"), QStringLiteral("0"));
    EXPECT_EQ(f.unit().timingRegister(Base + 50), 0);
    delete window;
}

// 0x1388 is 5000, split into low byte 0x88 and high byte 0x13.
TEST(Form6, AValueAboveTheRangeFromTheUnitWidensItsBarAndIsNotWrittenBack)
{
    WindowFixture f;
    f.unit().setTimingRegister(Base + 2, 0x88); // h2pos = 5000
    f.unit().setTimingRegister(Base + 4, 0x13);
    QPointer<Form6> window = f.open();

    QScrollBar *h2pos = bar(window, "h2pos");
    EXPECT_EQ(h2pos->value(), 5000);
    // The bar's maximum is raised from 4095 to the value so that the bar can hold it unchanged.
    EXPECT_EQ(h2pos->maximum(), 5000);
    EXPECT_EQ(text(window, "h2pos"), QStringLiteral("5000"));
    EXPECT_EQ(bar(window, "pv1size")->value(), 600); // the bars after it are set too
    // Setting the bars from what the unit sent must not write anything back to it.
    EXPECT_TRUE(writes(f.transport).empty());

    h2pos->setFocus();
    QTest::keyClick(h2pos, Qt::Key_Left);
    // One step left gives 4999, that is 0x1387: the low register becomes 0x87 and the high one
    // stays 0x13.
    EXPECT_EQ(f.unit().timingRegister(Base + 2), 0x87);
    EXPECT_EQ(f.unit().timingRegister(Base + 4), 0x13);
    delete window;
}

// From 0xFFC0 the 80-byte block would run to 0xFFC0 + 79 = 0x1000F, past a 16-bit address.
TEST(Form6, ABlockTheUnitCannotAddressLeavesNothingToWrite)
{
    WindowFixture f;
    f.unit().setTimingBase(0xFFC0);
    QPointer<Form6> window = f.open();

    // Only the access open is sent; the frames and the load button stay disabled, while save
    // remains available.
    EXPECT_EQ(sentReports(f.transport).size(), 1u); // TimingAccess open, no reads
    for (const char *name : {"Frame1", "Frame2", "Frame3", "Frame4"})
        EXPECT_FALSE(control<QGroupBox>(window, QLatin1String(name))->isEnabled()) << name;
    EXPECT_FALSE(control<QPushButton>(window, QStringLiteral("Command2"))->isEnabled());
    EXPECT_TRUE(control<QPushButton>(window, QStringLiteral("Command1"))->isEnabled());
    window->close();
    // Closing still sends the access close, a 0x0F report with 0 in its second byte.
    EXPECT_EQ(sentReports(f.transport).back()[0], 0x0F);
    EXPECT_EQ(sentReports(f.transport).back()[1], 0);
}

// Another window holds the unit through the sequence guard, as a flash download does.
TEST(Form6, TheOpeningWaitsForAFlashDownloadToLetGoOfTheLink)
{
    WindowFixture f;
    QWidget downloadWindow;
    std::optional<kdm::ui::SequenceGuard::Running> download =
        f.guard.start(&downloadWindow, kdm::ui::SequenceGuard::Hold::Unit);
    QPointer<Form6> window = new Form6(f.program.services, f.program.timing);
    window->show();
    // Ten pause ticks pass with nothing sent, so the opening is waiting rather than running.
    EXPECT_TRUE(f.ticks.pause(10));
    EXPECT_TRUE(sentReports(f.transport).empty());
    EXPECT_TRUE(window->isLoading());

    // Ending the held sequence lets the waiting opening go on to its reads.
    download.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isLoading(); }));
    EXPECT_EQ(bar(window, "h2pos")->value(), 300);
    delete window;
}

// An exclusive claim on the link stands in for the download holding it while the window is already
// open.
TEST(Form6, WhileAFlashDownloadHoldsTheLinkNothingIsTakenThatCannotBeWritten)
{
    WindowFixture f;
    QPointer<Form6> window = f.open();
    const QString other = f.writeFile("other.bin", QByteArray(257, 0x01));
    const auto mirror = f.program.timing.TimingMirror;
    f.transport.clearTrace();
    auto claim = f.link.claimExclusive();
    ASSERT_TRUE(claim);

    QScrollBar *h2pos = bar(window, "h2pos");
    h2pos->setFocus();
    QTest::keyClick(h2pos, Qt::Key_Right);
    // The key press cannot be sent, so the bar and its box go back to the value held in the unit.
    EXPECT_EQ(h2pos->value(), 300); // back to what the unit holds
    EXPECT_EQ(text(window, "h2pos"), QStringLiteral("300"));
    f.dialogs.answers = {other};
    QTest::mouseClick(control<QPushButton>(window, QStringLiteral("Command2")), Qt::LeftButton);
    EXPECT_TRUE(f.ticks.pause(5));

    // The load is refused before the file reaches the mirror, so no bar moves and loading does not
    // start.
    EXPECT_EQ(f.program.timing.TimingMirror, mirror);
    EXPECT_EQ(bar(window, "v2pos")->value(), 36);
    EXPECT_FALSE(window->isLoading());
    claim.reset();
    // Once the claim ends nothing queued earlier goes out: the refused changes are dropped, not
    // sent later.
    EXPECT_TRUE(f.transport.trace().empty());
    delete window;
}

// Form1's Command1 button opens the timing window or shows it again if it is already open.
TEST(Form6, ClosingSendsTheAccessCloseAndTheNextOpeningReadsAfresh)
{
    WindowFixture f;
    Form1 form1(f.program);
    auto *openButton = control<QPushButton>(&form1, QStringLiteral("Command1"));
    QTest::mouseClick(openButton, Qt::LeftButton);
    QPointer<Form6> first = shownForm6();
    ASSERT_TRUE(first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first->isLoading(); }));

    QTest::mouseClick(openButton, Qt::LeftButton); // already open: shown again, nothing read
    EXPECT_TRUE(f.ticks.pause(5));
    // Showing the open window again sends nothing more: still the open and ten reads.
    EXPECT_EQ(sentReports(f.transport).size(), 11u);

    QScrollBar *h2pos = bar(first, "h2pos");
    h2pos->setFocus();
    QTest::keyClick(h2pos, Qt::Key_Right);
    first->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }));
    const std::vector<CommandBytes8> sent = sentReports(f.transport);
    // Eleven opening reports, a write and a write-end for the key press, then the access close.
    ASSERT_EQ(sent.size(), 14u);
    EXPECT_EQ(sent[13][0], 0x0F);
    EXPECT_EQ(sent[13][1], 0);
    EXPECT_FALSE(f.unit().timingAccessOpen());

    QTest::mouseClick(openButton, Qt::LeftButton);
    QPointer<Form6> second = shownForm6();
    ASSERT_TRUE(second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !second->isLoading(); }));
    // A second opening repeats all eleven reports, 14 + 11 = 25, and reads the 301 that the unit
    // kept.
    EXPECT_EQ(sentReports(f.transport).size(), 25u);
    EXPECT_EQ(bar(second, "h2pos")->value(), 301); // the unit kept the change
}

// Closed while a command-file download holds the unit, the window's closing
// command would be refused and lost: the close takes effect, and the command
// goes out, once the download has ended.
TEST(Form6, ClosedDuringADownloadSendsItsCloseOnceTheDownloadHasEnded)
{
    WindowFixture f;
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("vomo.cmd")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 4000 bytes give the download enough length to still be running when the watch below fires.
    file.write(QByteArray(4000, 'C'));
    file.close();
    f.dialogs.answers = {file.fileName()};

    auto form1 = std::make_unique<Form1>(f.program);
    form1->show();
    QTest::mouseClick(control<QPushButton>(form1.get(), QStringLiteral("Command1")), Qt::LeftButton);
    QPointer<Form6> window = shownForm6();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isLoading(); }));

    bool closedDuringStream = false;
    // Polled on each pass of the event loop, the watch closes the window on the first pass in
    // which the unit is inside its write stream.
    auto *watch = new QTimer(form1.get());
    watch->setInterval(0);
    QObject::connect(watch, &QTimer::timeout, [&] {
        if (!f.unit().inWriteStream())
            return;
        watch->stop();
        EXPECT_FALSE(window->isEnabled()); // it could send to the unit
        // close() returns false when the close is refused or put off, which records whether it
        // took effect at once.
        closedDuringStream = window->close();
    });
    watch->start();
    f.transport.clearTrace();
    // Command10 starts the command-file download; the click returns after it has run, with the
    // watch having fired during it.
    QTest::mouseClick(control<QPushButton>(form1.get(), QStringLiteral("Command10")), Qt::LeftButton);

    ASSERT_FALSE(closedDuringStream); // put off
    const std::vector<CommandBytes8> sent = sentReports(f.transport);
    ASSERT_FALSE(sent.empty());
    // Only the first two bytes are compared: the rest are copied from the report itself, so any
    // values there pass.
    EXPECT_EQ(sent.back(), (CommandBytes8{0x0F, 0, sent.back()[2], sent.back()[3], sent.back()[4], sent.back()[5],
                                          sent.back()[6], sent.back()[7]}));
    // The trace was cleared after the opening, so this single access report is the deferred close.
    EXPECT_EQ(sentReports(f.transport, Command::TimingAccess).size(), 1u);
    EXPECT_FALSE(f.unit().timingAccessOpen());
    // The deferred close schedules deletion; delivering the posted delete events lets the pointer
    // be checked as null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

TEST(Form6, EndingTheProgramFromTheMainWindowSendsNoClose)
{
    WindowFixture f;
    auto form1 = std::make_unique<Form1>(f.program);
    form1->show();
    QTest::mouseClick(control<QPushButton>(form1.get(), QStringLiteral("Command1")), Qt::LeftButton);
    QPointer<Form6> window = shownForm6();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isLoading(); }));

    form1->close();
    // The window is deleted along with Form1, so its access close is never sent.
    form1.reset(); // takes the tool windows with it, without their close handling
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(f.programEnds, 1);
    EXPECT_EQ(sentReports(f.transport, Command::TimingAccess).size(), 1u); // the open alone
    // Access stays open in the unit because no close went out.
    EXPECT_TRUE(f.unit().timingAccessOpen());
}

// Runs once with delete-on-close and once without, so both ways a closed window ends are checked.
TEST(Form6, ClosingDuringTheOpeningEndsItThereWithOneClose)
{
    for (bool deleteOnClose : {true, false}) {
        SCOPED_TRACE(deleteOnClose ? "deleted on close" : "kept after close");
        WindowFixture f;
        QPointer<Form6> window = new Form6(f.program.services, f.program.timing);
        window->setAttribute(Qt::WA_DeleteOnClose, deleteOnClose);
        // The close runs after the third read report has gone out, in the middle of the ten-block
        // read.
        f.onReport = afterReport(Command::TimingRead, 3, [&] { window->close(); });
        window->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull() || !window->isVisible(); }));
        EXPECT_TRUE(f.ticks.pause(10));

        const std::vector<CommandBytes8> sent = sentReports(f.transport);
        // No reads follow the third: the opening stops and only the access close is added.
        ASSERT_EQ(sent.size(), 5u); // open, three reads, close
        EXPECT_EQ(sent[3][0], 0x10);
        EXPECT_EQ(sent[4][0], 0x0F);
        EXPECT_EQ(sent[4][1], 0);
        if (window) {
            // The reads already returned are not put into the bars of a closed window, so h2pos
            // keeps its starting 0.
            EXPECT_EQ(bar(window, "h2pos")->value(), 0); // a closed window is not filled in
            window->close();
            // A second close on the kept window sends no second access close.
            EXPECT_EQ(sentReports(f.transport).size(), 5u);
            delete window;
        }
    }
}

TEST(Form6, DestroyedDuringTheOpeningItSendsNothingMore)
{
    WindowFixture f;
    QPointer<Form6> window = new Form6(f.program.services, f.program.timing);
    // Deleting rather than closing skips the close handling, so no access close follows.
    f.onReport = afterReport(Command::TimingRead, 3, [&] { delete window; });
    window->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }));
    EXPECT_TRUE(f.ticks.pause(10));
    // The three reads sent before the delete stay the last reports; the opening does not go on
    // from the destroyed window.
    EXPECT_EQ(sentReports(f.transport).size(), 4u); // open and three reads
}

TEST(Form6, SavesTheMirrorToTheChosenFile)
{
    WindowFixture f;
    QPointer<Form6> window = f.open();
    f.transport.clearTrace();
    f.dialogs.answers = {f.file("vomo5_syc1.bin")};
    QTest::mouseClick(control<QPushButton>(window, QStringLiteral("Command1")), Qt::LeftButton);

    ASSERT_EQ(f.dialogs.requests.size(), 1);
    const ScriptedDialogs::Request &request = f.dialogs.requests[0];
    EXPECT_EQ(request.kind, ScriptedDialogs::Kind::Save);
    EXPECT_EQ(request.request.title, QStringLiteral("VOMO-5 入出力映像タイミングDataを保存"));
    EXPECT_EQ(request.request.folder, f.documents.path());
    // The save dialog proposes the pattern itself as the file name.
    EXPECT_EQ(request.request.fileName, QStringLiteral("vomo5_syc*.bin"));
    EXPECT_EQ(request.request.filter, QStringLiteral("vomo5_syc*.bin"));
    QFile saved(f.file("vomo5_syc1.bin"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    ASSERT_EQ(bytes.size(), 257);
    // The file holds the whole 257-byte mirror: the 80 bytes read from the unit, then zeros.
    for (int k = 0; k < 257; ++k)
        EXPECT_EQ(static_cast<std::uint8_t>(bytes[k]),
                  k < 80 ? f.unit().timingRegister(static_cast<std::uint16_t>(Base + k)) : 0)
            << k;
    // Saving works from the mirror alone and sends nothing to the unit.
    EXPECT_TRUE(sentReports(f.transport).empty());
    delete window;
}

TEST(Form6, AFileSavedAndLoadedBackWritesNineteenGroupsAndOneEndAndMovesNoBar)
{
    WindowFixture f;
    QPointer<Form6> window = f.open();
    // Two answers queued: the first for the save dialog, the second for the load that follows.
    f.dialogs.answers = {f.file("round.bin"), f.file("round.bin")};
    QTest::mouseClick(control<QPushButton>(window, QStringLiteral("Command1")), Qt::LeftButton);
    f.transport.clearTrace();

    // A spy on each bar records any valueChanged, to show that loading the same values leaves
    // every bar still.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (const TimingParameter &p : TimingParameters)
        spies.push_back(std::make_unique<QSignalSpy>(bar(window, p.name), &QScrollBar::valueChanged));
    QTest::mouseClick(control<QPushButton>(window, QStringLiteral("Command2")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isLoading(); }));

    ASSERT_EQ(f.dialogs.requests.size(), 2);
    const ScriptedDialogs::Request &request = f.dialogs.requests[1];
    EXPECT_EQ(request.kind, ScriptedDialogs::Kind::Open);
    EXPECT_EQ(request.request.title, QStringLiteral("VOMO-5 入出力映像タイミングDataを読込"));
    EXPECT_EQ(request.request.folder, f.documents.path());
    // The load dialog proposes the file chosen last, carried over from the save.
    EXPECT_EQ(request.request.fileName, f.file("round.bin")); // what the dialog last held
    EXPECT_EQ(request.request.filter, QStringLiteral("vomo5_syc*.bin"));

    std::vector<CommandBytes8> expected;
    // Nineteen writes at offsets 0, 4, ..., 72 cover the mirror bytes 0 to 75.
    for (int n = 0; n <= 72; n += 4)
        expected.push_back(groupReport(0x11, n, f.program.timing.TimingMirror));
    // The write-end report repeats the last group, offset 72, with command 0x12.
    expected.push_back(groupReport(0x12, 72, f.program.timing.TimingMirror));
    EXPECT_EQ(sentReports(f.transport), expected);
    // No reply is left unread, so each write was answered and taken.
    EXPECT_EQ(f.transport.repliesWaiting(), 0u);
    for (const auto &spy : spies)
        EXPECT_EQ(spy->count(), 0);
    delete window;
}

// Files of 256, 300 and 257 bytes, all with enough bytes to be loaded.
TEST(Form6, LoadingAFileWritesItsFirst256BytesAndSetsEveryBar)
{
    struct Case {
        const char *what;
        int size;
        std::uint8_t h2posHigh; // file byte 4
        int h2pos;
    };
    for (const Case &c : {Case{"256 bytes", 256, 0x03, 1000}, Case{"300 bytes", 300, 0x03, 1000},
                          Case{"h2pos above 4095", 257, 0x13, 0x13E8}}) {
        SCOPED_TRACE(c.what);
        WindowFixture f;
        QPointer<Form6> window = f.open();
        QByteArray bytes(c.size, 0);
        // Bytes 0 to 199 equal their own offset, so expected values can be read straight from
        // offsets.
        for (int k = 0; k < c.size; ++k)
            bytes[k] = static_cast<char>(k % 200);
        // Offset 2 is h2pos's low byte and offset 4 its high byte: 0x03E8 is 1000 and 0x13E8 is
        // 5096.
        bytes[2] = static_cast<char>(0xE8);
        bytes[4] = static_cast<char>(c.h2posHigh);
        f.dialogs.answers = {f.writeFile("load.bin", bytes)};
        f.transport.clearTrace();

        QTest::mouseClick(control<QPushButton>(window, QStringLiteral("Command2")), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isLoading(); }));

        // Only the first 256 file bytes reach the mirror; bytes past them in the 300-byte file are
        // ignored.
        for (int k = 0; k < 256; ++k)
            EXPECT_EQ(f.program.timing.TimingMirror[static_cast<std::size_t>(k)], static_cast<std::uint8_t>(bytes[k])) << k;
        // Mirror byte 256 is left at 0, whatever the file holds there.
        EXPECT_EQ(f.program.timing.TimingMirror[256], 0);
        EXPECT_EQ(bar(window, "h2pos")->value(), c.h2pos);
        EXPECT_EQ(text(window, "h2pos"), QString::number(c.h2pos));
        // pv1size reads file bytes 66 and 68, which hold 66 and 68, giving 66 + 68 * 256 = 17474.
        EXPECT_EQ(bar(window, "pv1size")->value(), 66 + 68 * 256); // the last bar is set too
        EXPECT_EQ(bar(window, "hsw")->value(), 48);
        const std::vector<CommandBytes8> sent = sentReports(f.transport);
        // Nineteen group writes and one write-end, the same as a load of an unchanged mirror.
        ASSERT_EQ(sent.size(), 20u);
        EXPECT_EQ(sent[0], groupReport(0x11, 0, f.program.timing.TimingMirror));
        EXPECT_EQ(sent[19], groupReport(0x12, 72, f.program.timing.TimingMirror));
        // The unit's registers match the file over offsets 0 to 75, the span the writes cover.
        for (int k = 0; k < 76; ++k)
            EXPECT_EQ(f.unit().timingRegister(static_cast<std::uint16_t>(Base + k)),
                      static_cast<std::uint8_t>(bytes[k]))
                << k;
        delete window;
    }
}

// Each of the three paths fails in its own way: too short, absent, or a folder.
TEST(Form6, AFileThatCannotBeReadInFullChangesNothingAndSendsNothing)
{
    WindowFixture f;
    QPointer<Form6> window = f.open();
    const QString shortFile = f.writeFile("short.bin", QByteArray(255, 0x7F));
    const auto mirror = f.program.timing.TimingMirror;
    f.transport.clearTrace();

    // The same window is reused, so each failure must also leave it ready for the next load.
    for (const QString &path : {shortFile, f.file("missing.bin"), f.documents.path()}) {
        SCOPED_TRACE(path.toStdString());
        f.dialogs.answers = {path};
        QTest::mouseClick(control<QPushButton>(window, QStringLiteral("Command2")), Qt::LeftButton);
        EXPECT_TRUE(f.ticks.pause(5));
        EXPECT_EQ(f.program.timing.TimingMirror, mirror);
        EXPECT_TRUE(sentReports(f.transport).empty());
        EXPECT_EQ(bar(window, "h2pos")->value(), 300);
        // A failed load leaves the load button enabled.
        EXPECT_TRUE(control<QPushButton>(window, QStringLiteral("Command2"))->isEnabled());
    }
    delete window;
}

// The dialogs get no answers, so each one is cancelled.
TEST(Form6, NoFileChosenLoadsTheMirrorAsItStandsAndSavesNothing)
{
    WindowFixture f;
    QPointer<Form6> window = f.open();
    f.transport.clearTrace();

    // A cancelled save writes no file.
    QTest::mouseClick(control<QPushButton>(window, QStringLiteral("Command1")), Qt::LeftButton); // cancelled
    EXPECT_TRUE(QDir(f.documents.path()).isEmpty());
    // A cancelled load still writes the mirror as it stands to the unit.
    QTest::mouseClick(control<QPushButton>(window, QStringLiteral("Command2")), Qt::LeftButton); // cancelled
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isLoading(); }));

    ASSERT_EQ(f.dialogs.requests.size(), 2);
    EXPECT_EQ(f.dialogs.requests[1].request.fileName, QStringLiteral("vomo5_syc*.bin")); // left from the save
    // The full set of writes goes out even with no file chosen.
    EXPECT_EQ(sentReports(f.transport, Command::TimingWrite).size(), 19u);
    EXPECT_EQ(sentReports(f.transport, Command::TimingWriteEnd).size(), 1u);
    EXPECT_EQ(bar(window, "h2pos")->value(), 300);
    delete window;
}

TEST(Form6, WithoutADocumentsFolderNoDialogIsShown)
{
    WindowFixture f;
    QPointer<Form6> window = f.open();
    // With the folder cleared, neither button shows a dialog or sends a report.
    f.dialogs.documents.clear();
    f.transport.clearTrace();
    QTest::mouseClick(control<QPushButton>(window, QStringLiteral("Command1")), Qt::LeftButton);
    QTest::mouseClick(control<QPushButton>(window, QStringLiteral("Command2")), Qt::LeftButton);
    EXPECT_TRUE(f.ticks.pause(5));
    EXPECT_TRUE(f.dialogs.requests.isEmpty());
    EXPECT_TRUE(sentReports(f.transport).empty());
    delete window;
}

// A queued second click arrives during the load, after its second write report.
TEST(Form6, ASecondLoadClickDuringALoadIsIgnored)
{
    WindowFixture f;
    QPointer<Form6> window = f.open();
    f.transport.clearTrace();
    auto *load = control<QPushButton>(window, QStringLiteral("Command2"));
    f.onReport = afterReport(Command::TimingWrite, 2, [&] { QTest::mouseClick(load, Qt::LeftButton); });

    QTest::mouseClick(load, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isLoading(); }));
    EXPECT_TRUE(f.ticks.pause(5));
    // Only one dialog was shown, so the second click was dropped rather than started later.
    EXPECT_EQ(f.dialogs.requests.size(), 1);
    // A single load's worth of writes went out.
    EXPECT_EQ(sentReports(f.transport, Command::TimingWrite).size(), 19u);
    EXPECT_EQ(sentReports(f.transport, Command::TimingWriteEnd).size(), 1u);
    delete window;
}

TEST(Form6, ClosingDuringAFileLoadConcludesTheWritesSentAndClosesAccess)
{
    WindowFixture f;
    QPointer<Form6> window = f.open();
    f.transport.clearTrace();
    // The close comes after the fifth write report, at offset 16.
    f.onReport = afterReport(Command::TimingWrite, 5, [&] { window->close(); });

    QTest::mouseClick(control<QPushButton>(window, QStringLiteral("Command2")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }));
    EXPECT_TRUE(f.ticks.pause(10));

    const std::vector<CommandBytes8> sent = sentReports(f.transport);
    ASSERT_EQ(sent.size(), 7u);
    // The write-end repeats the fifth group at offset 16, closing off the writes already sent
    // before the access close.
    EXPECT_EQ(sent[5], groupReport(0x12, 16, f.program.timing.TimingMirror)); // repeats the fifth write
    EXPECT_EQ(sent[6][0], 0x0F);
    EXPECT_EQ(sent[6][1], 0);
}

} // namespace
} // namespace kdmtool
