// The command-file download of kdmtool's main window, on the simulated unit.
#include "kdmtool/Form1.h"

#include "support/FlashWire.h"
#include "support/ProgramFixture.h"

#include "ui/StatusLine.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <numeric>

namespace kdmtool {
namespace {

using kdm::CommandBytes8;
using kdm::test::splitWire;

// Drives the main window's command-file download (the Command10 button) against a simulated unit
// held by the tool fixture: scripted dialogs answer the file request, Text1's every text change is
// logged, and the transport trace is split into commands and data reports. Each test checks the
// texts, the wire and the unit's flash read back at the download address. duringStream lets a test
// act in the middle of the download, while the unit is taking the data stream, to try other
// buttons, direct calls or closing the window. FileError is the only text Text1 may show for a
// file that is missing or empty.
const QString FileError = QStringLiteral("ファイル オープン") + QChar(0x3000) + QStringLiteral("エラー");

// Byte i is (i*37+11) & 0xFF: 11, 48, 85, and so on. 37 is odd, so each run of 256 bytes holds
// every value once, and a byte written to the wrong place shows in the flash comparison.
QByteArray pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 37 + 11) & 0xFF);
    return bytes;
}

// Sums the bytes as unsigned values and keeps the low 16 bits. For pattern(16) the sum is 1800 =
// 0x708, giving "Chack sum=0708  Write OK  rom=708 file=708": zero-padded to four digits first,
// unpadded after.
QString successVerdict(const QByteArray &file)
{
    const auto sum = static_cast<std::uint16_t>(std::accumulate(
        file.begin(), file.end(), 0u, [](unsigned s, char c) { return s + static_cast<std::uint8_t>(c); }));
    const QString fourDigits = QStringLiteral("%1").arg(sum, 4, 16, QLatin1Char('0')).toUpper();
    const QString digits = QString::number(sum, 16).toUpper();
    return QStringLiteral("Chack sum=") + fourDigits + QStringLiteral("  Write OK  rom=") + digits +
           QStringLiteral(" file=") + digits;
}

struct CommandFileDownload : testing::Test {
    // Text1History gets every text Text1 takes, so a test can check the order of the steps and not
    // just the last one.
    CommandFileDownload()
    {
        form.show();
        QObject::connect(text1, &kdm::ui::StatusLine::textChanged, [this](const QString &text) { text1History.append(text); });
    }

    // The QFile closes when it goes out of scope, so the bytes are on disk before a click reads
    // the file; the returned path is what the dialog answers.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    // The tests check results right after the click, so the whole download runs inside it.
    void clickLoad() { QTest::mouseClick(command10, Qt::LeftButton); }

    // Runs `handler` once from the event loop while the unit takes the data stream.
    void duringStream(std::function<void()> handler)
    {
        // Parented to the form and polled on every turn of the event loop; it stops at the first
        // turn where the unit is in its write stream, so the handler runs once. If the stream
        // never starts, the handler never runs.
        auto *timer = new QTimer(&form);
        timer->setInterval(0);
        QObject::connect(timer, &QTimer::timeout, [this, timer, handler] {
            if (fixture.unit().inWriteStream()) {
                timer->stop();
                handler();
            }
        });
        timer->start();
    }

    std::vector<std::uint8_t> flash(std::size_t size)
    {
        // 0xE8000 is the DownloadAddress the first test asserts.
        const auto begin = fixture.unit().flash().begin() + 0xE8000;
        return {begin, begin + static_cast<std::ptrdiff_t>(size)};
    }

    static std::vector<std::uint8_t> bytesOf(const QByteArray &file) { return {file.begin(), file.end()}; }

    // These four buttons must be disabled during a download and enabled again after it.
    std::vector<QPushButton *> buttons()
    {
        std::vector<QPushButton *> all;
        for (const char *name : {"Command1", "Command2", "Command3", "Command10"})
            all.push_back(form.findChild<QPushButton *>(name));
        return all;
    }

    kdm::test::ToolFixture fixture;
    QTemporaryDir folder;
    // The members are built in declaration order: form needs fixture.program, and text1 and
    // command10 are looked up in the form once it exists.
    Form1 form{fixture.program};
    kdm::ui::StatusLine *text1 = form.findChild<kdm::ui::StatusLine *>(QStringLiteral("Text1"));
    QPushButton *command10 = form.findChild<QPushButton *>(QStringLiteral("Command10"));
    QStringList text1History;
};

TEST_F(CommandFileDownload, SixteenByteFileShowsEveryStepInText1)
{
    // 16 bytes go as two 8-byte data reports, at offsets 0 and 8: hence "0byte", "8byte" and
    // dataReports 2.
    const QByteArray file = pattern(16);
    fixture.dialogs.answers = {writeFile(QStringLiteral("vomo.cmd"), file)};

    clickLoad();

    ASSERT_EQ(fixture.dialogs.requests.size(), 1);
    const kdm::ui::FileDialogRequest &request = fixture.dialogs.requests[0].request;
    EXPECT_EQ(fixture.dialogs.requests[0].kind, kdm::test::ScriptedDialogs::Kind::Open);
    EXPECT_EQ(request.title, QStringLiteral("ファイルを開く"));
    EXPECT_TRUE(request.folder.isEmpty() && request.fileName.isEmpty() && request.filter.isEmpty());
    EXPECT_EQ(fixture.program.DownloadAddress, 0xE8000);

    EXPECT_EQ(text1History,
              (QStringList{QStringLiteral("Download"), QStringLiteral("0byte"), QStringLiteral("8byte"),
                           QStringLiteral("Download End"), QStringLiteral("check sum start"), successVerdict(file)}));
    const kdm::test::FlashWire wire = splitWire(fixture.transport.trace());
    ASSERT_GE(wire.commands.size(), 4u);
    // Bytes 2 to 4 hold 0x0E8000, low byte first. Command 4 here erases the one sector the 16
    // bytes need.
    EXPECT_EQ(wire.commands[0], (CommandBytes8{4, 0, 0x00, 0x80, 0x0E, 0x55, 0xAA, 0x55}));
    // Bytes 5 to 7 hold 0x000010, the file's 16 bytes.
    EXPECT_EQ(wire.commands[1], (CommandBytes8{1, 0, 0x00, 0x80, 0x0E, 0x10, 0x00, 0x00}));
    EXPECT_EQ(wire.commands[2], (CommandBytes8{6, 0, 0x00, 0x80, 0x0E, 0x10, 0x00, 0x00}));
    EXPECT_EQ(wire.dataReports, 2u);
    EXPECT_EQ(flash(16), bytesOf(file));
    for (QPushButton *button : buttons())
        EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();
}

TEST_F(CommandFileDownload, FortyThousandBytesEraseOneBlockAndTwoSectors)
{
    const QByteArray file = pattern(40000);
    fixture.dialogs.answers = {writeFile(QStringLiteral("vomo.cmd"), file)};

    clickLoad();

    EXPECT_EQ(text1History.count(QStringLiteral("Erace")), 1);
    // The last report starts at 40000-8 = 39992 = 0x9C38; offsets are shown in hex without a
    // prefix.
    EXPECT_EQ(text1History.count(QStringLiteral("9C38byte")), 1); // the last data report
    EXPECT_EQ(text1->text(), successVerdict(file));
    const kdm::test::FlashWire wire = splitWire(fixture.transport.trace());
    ASSERT_GE(wire.commands.size(), 3u);
    // 40000 bytes from 0xE8000 end at 0xF1C40. Command 5 erases the block 0xE8000 to 0xF0000, then
    // command 4 erases the sectors at 0xF0000 and 0xF1000.
    EXPECT_EQ(wire.commands[0], (CommandBytes8{5, 0, 0x00, 0x80, 0x0E, 0x55, 0xAA, 0x55}));
    EXPECT_EQ(wire.commands[1], (CommandBytes8{4, 0, 0x00, 0x00, 0x0F, 0x55, 0xAA, 0x55}));
    EXPECT_EQ(wire.commands[2], (CommandBytes8{4, 0, 0x00, 0x10, 0x0F, 0x55, 0xAA, 0x55}));
    EXPECT_EQ(flash(40000), bytesOf(file));
}

// During the data stream Text1 is painted, within a display frame, with the
// "...byte" text of the latest report: never blank, never stale.
TEST_F(CommandFileDownload, Text1IsPaintedWithTheLatestOffsetDuringTheStream)
{
    const QByteArray file = pattern(40000);
    fixture.dialogs.answers = {writeFile(QStringLiteral("vomo.cmd"), file)};
    struct PaintWatch : QObject {
        QStringList painted; // Text1's text at each of its paints
        // Returning false lets each paint go on as usual; the filter only records the text.
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                painted.append(static_cast<kdm::ui::StatusLine *>(watched)->text());
            return false;
        }
    } watch;
    QString latest;
    duringStream([&] {
        text1->installEventFilter(&watch);
        // The user looks on: events go on as they do between two reports.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !watch.painted.isEmpty(); }, 1000));
        latest = text1->text();
        text1->removeEventFilter(&watch);
    });

    clickLoad();

    ASSERT_FALSE(watch.painted.isEmpty()) << "Text1 was not painted during the stream";
    EXPECT_TRUE(watch.painted.back().endsWith(QStringLiteral("byte"))) << watch.painted.back().toStdString();
    // The last paint shows the text the handler read: Text1 is not stale.
    EXPECT_EQ(watch.painted.back(), latest);
    EXPECT_EQ(text1->text(), successVerdict(file));
}

TEST_F(CommandFileDownload, CancelledDialogSendsNothingAndLeavesText1)
{
    const QString before = text1->text();
    // With no answer scripted, the dialog returns as cancelled.
    clickLoad(); // no answer scripted: the dialog is cancelled

    EXPECT_EQ(fixture.dialogs.requests.size(), 1);
    EXPECT_TRUE(fixture.transport.trace().empty());
    EXPECT_EQ(text1->text(), before);
    EXPECT_TRUE(text1History.isEmpty());
    EXPECT_TRUE(command10->isEnabled());
}

TEST_F(CommandFileDownload, MissingOrEmptyFileSendsNothingAndSaysSo)
{
    for (const QString &path :
         {folder.filePath(QStringLiteral("missing.cmd")), writeFile(QStringLiteral("empty.cmd"), {})}) {
        SCOPED_TRACE(path.toStdString());
        // Each pass starts from an empty Text1 and history, so FileError is shown to be the only
        // text.
        text1->setText({});
        text1History.clear();
        fixture.dialogs.answers = {path};
        clickLoad();
        EXPECT_EQ(text1History, QStringList{FileError}); // and nothing before it
        EXPECT_TRUE(fixture.transport.trace().empty());
        EXPECT_TRUE(command10->isEnabled());
    }
}

// During the stream another handler tries every way to reach the unit: the
// load button again, download() directly, the capture window's capture
// button, and a remote key sent as the remote control window sends it.
TEST_F(CommandFileDownload, NothingElseReachesTheUnitWhileItRuns)
{
    const QByteArray file = pattern(4000);
    fixture.dialogs.answers = {writeFile(QStringLiteral("vomo.cmd"), file),
                               writeFile(QStringLiteral("other.cmd"), pattern(8))};
    // Command3 opens the capture window, which is then found among the top-level widgets as Form5.
    QTest::mouseClick(form.findChild<QPushButton *>(QStringLiteral("Command3")), Qt::LeftButton);
    QWidget *captureWindow = nullptr;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->objectName() == QStringLiteral("Form5"))
            captureWindow = window;
    ASSERT_NE(captureWindow, nullptr);
    // Opening the capture window made traffic of its own; clearing the trace keeps only the
    // download's reports.
    fixture.transport.clearTrace();

    std::vector<bool> enabledDuring;
    duringStream([&] {
        for (QPushButton *button : buttons())
            enabledDuring.push_back(button->isEnabled());
        enabledDuring.push_back(captureWindow->isEnabled());
        QTest::mouseClick(command10, Qt::LeftButton);
        form.download();
        QTest::mouseClick(captureWindow->findChild<QAbstractButton *>(QStringLiteral("Command2")), Qt::LeftButton);
        // Sends straight through the link, bypassing the windows; the unchanged keyLog shows the
        // key never reached the unit.
        fixture.link.SendOutputReport(kdm::code(kdm::Command::RemoteKey), 0x05, 0, 0, 0, 0, 0, 0);
        fixture.link.ReceiveInputReport();
    });
    const std::size_t keysBefore = fixture.unit().keyLog().size();
    clickLoad();

    // Five entries: the four buttons and the capture window, all disabled during the stream.
    EXPECT_EQ(enabledDuring, std::vector<bool>(5, false));
    // One request only: the second click opened no dialog, so other.cmd is never used.
    EXPECT_EQ(fixture.dialogs.requests.size(), 1);
    EXPECT_EQ(fixture.unit().keyLog().size(), keysBefore);
    const kdm::test::FlashWire wire = splitWire(fixture.transport.trace());
    EXPECT_EQ(wire.count(kdm::code(kdm::Command::LineRead)), 0u);
    EXPECT_EQ(wire.count(kdm::code(kdm::Command::FrameInfo)), 0u);
    EXPECT_EQ(text1->text(), successVerdict(file));
    EXPECT_EQ(flash(4000), bytesOf(file));
    for (QPushButton *button : buttons())
        EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    EXPECT_TRUE(captureWindow->isEnabled());
}

TEST_F(CommandFileDownload, ClosingTheWindowEndsTheProgramOnlyAfterTheDownload)
{
    const QByteArray file = pattern(4000);
    fixture.dialogs.answers = {writeFile(QStringLiteral("vomo.cmd"), file)};
    bool closedAtOnce = true;
    int endsDuringStream = -1;
    duringStream([&] {
        // close() returns false during the stream, and the program ends only once the download has
        // finished.
        closedAtOnce = form.close();
        endsDuringStream = fixture.programEnds;
    });

    clickLoad();

    EXPECT_FALSE(closedAtOnce);
    EXPECT_EQ(endsDuringStream, 0);
    EXPECT_EQ(fixture.programEnds, 1);
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(fixture.unit().inWriteStream());
    EXPECT_EQ(text1->text(), successVerdict(file));
    EXPECT_EQ(flash(4000), bytesOf(file));
    // The handles were closed once the download had ended.
    const std::size_t reports = fixture.transport.trace().size();
    fixture.link.SendOutputReport(kdm::code(kdm::Command::RemoteKey), 0x05, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(fixture.transport.trace().size(), reports);
}

} // namespace
} // namespace kdmtool
