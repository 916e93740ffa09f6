/*
 * Drives the update window through an UpdateFixture, which combines a simulated unit behind a
 * traced transport, a fake open dialog answered from a list and a counter of program ends. Each
 * test builds a Form1 and writes its package and image files into a folder of its own. It then
 * clicks buttons found by object name and checks the status lines, the wire trace, the simulated
 * flash and the microcontroller write window. That window is a Form2 found among the visible
 * top-level widgets. Tests that must act while a run is still streaming queue a zero-interval
 * timer before clicking Update, so their handler runs from the event loop during the run.
 */
#include "kdmupdate/Form1.h"
#include "kdmupdate/Backgrounds.h"
#include "kdmupdate/Form2.h"

#include "sequence/DirectHost.h"
#include "support/FlashWire.h"
#include "support/HexImages.h"
#include "support/ProgramFixture.h"

#include "ui/StatusLine.h"

#include <QApplication>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <numeric>
#include <random>

namespace kdmupdate {
namespace {

namespace fs = std::filesystem;
using kdm::test::FlashWire;
using kdm::test::splitWire;
using kdm::test::UpdateFixture;

// Expected status texts. QChar(0x3000) is the ideographic (full-width) space, added by code point
// so the comparison demands exactly that character and not an ordinary space.
const QString Recognised = QStringLiteral("KDM-9を認識しました。");
const QString Finished = QStringLiteral("アップデート") + QChar(0x3000) + QStringLiteral("正常終了");
const QString FileOpenError = QStringLiteral("ファイル オープン") + QChar(0x3000) + QStringLiteral("エラー");

// Builds the status text expected when writing an image fails. It embeds the image's path as
// fs::path::string() gives it, so the text matches only the file the run stopped on.
QString writeError(const fs::path &image)
{
    return QStringLiteral("書き込みエラーが発生しました。(") + QString::fromStdString(image.string()) + ")";
}

using kdm::test::hexImage;
using kdm::test::hexImageByte;

// Returns the first visible Form2 among the top-level widgets, or null. A hidden window, such as
// one put away by Cancel, is not returned.
Form2 *visibleMicrocontrollerWindow()
{
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *candidate = qobject_cast<Form2 *>(window); candidate && candidate->isVisible())
            return candidate;
    return nullptr;
}

class UpdateWindow : public testing::Test {
protected:
    // Each test gets an empty folder for its package and images, and TearDown removes the folder
    // again.
    void SetUp() override
    {
        // The system's temporary folder is shared: a number of its own keeps
        // another run of the same test (another build's) out of it.
        m_folder = fs::temp_directory_path() /
                   ("kdm9-update-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                    std::to_string(std::random_device{}()));
        // Emptied first in case a folder of the same name was left behind.
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // Writes the bytes to a file under the test's folder, creating parent folders and overwriting
    // any earlier file. It returns the full path for packages and expected texts.
    fs::path write(const fs::path &name, const std::string &bytes)
    {
        const fs::path path = m_folder / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Writes the package and answers the open dialog with it.
    void choosePackage(const std::string &text)
    {
        const fs::path package = write("update.v5b", text);
        fixture.dialogs.answers = {QString::fromStdString(package.string())};
    }

    // The trace is cleared first so that afterwards it holds only the traffic this click caused,
    // not startup's.
    void clickUpdate(Form1 &form)
    {
        fixture.transport.clearTrace();
        form.findChild<QPushButton *>("Command21")->click();
    }

    QString text1(Form1 &form) { return form.findChild<kdm::ui::StatusLine *>("Text1")->text(); }

    // Runs `handler` once from the event loop, as a user's click would come,
    // while the unit takes a data stream and the microcontroller write window
    // is on screen.
    void whileStreamingWithWriteWindow(Form1 &form, std::function<void(Form2 &)> handler)
    {
        // Parented to the form, so it is deleted with it. With a zero interval it fires on every
        // pass of the event loop, including the passes made during a run. It stops itself the
        // first time both conditions hold, so the handler runs at most once; tests check a flag to
        // see that it ran at all.
        auto *timer = new QTimer(&form);
        timer->setInterval(0);
        QObject::connect(timer, &QTimer::timeout, [this, timer, handler] {
            Form2 *shown = visibleMicrocontrollerWindow();
            if (shown && fixture.unit().inWriteStream()) {
                timer->stop();
                handler(*shown);
            }
        });
        timer->start();
    }

    // Runs a package whose one record opens the microcontroller write window;
    // the window it opened, or null.
    Form2 *runMicrocontrollerPackage(Form1 &form)
    {
        // A package with a single download_hex_prog_write record naming a hex image at address 0.
        write("prog.hex", hexImage(0x20, 2));
        choosePackage("download_hex_prog_write,prog.hex,0\n");
        clickUpdate(form);
        return visibleMicrocontrollerWindow();
    }

    fs::path m_folder;
    UpdateFixture fixture;
};

// The drawn background's logo stands where no control covers it, and is drawn.
TEST_F(UpdateWindow, DrawnLogoIsCoveredByNoControl)
{
    Form1 form(fixture.program);
    // The logo area is derived from the form's size, the same size the background is drawn for
    // below.
    const QRect logo = frontPanelLogoArea(form.size());
    ASSERT_FALSE(logo.isEmpty());
    // Only direct children are the controls laid on the background; nested widgets sit inside
    // them.
    for (const QWidget *control : form.findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        EXPECT_FALSE(control->geometry().intersects(logo)) << control->objectName().toStdString();
    const QImage background = frontPanelBackground(form.size()).toImage();
    int light = 0, dark = 0;
    // QRect's bottom() and right() are inclusive, hence the <= bounds.
    for (int y = logo.top(); y <= logo.bottom(); ++y)
        for (int x = logo.left(); x <= logo.right(); ++x) {
            const int grey = qGray(background.pixel(x, y));
            light += grey > 200;
            dark += grey < 60;
        }
    // Both counts must pass 1/20 of the area, so a blank or flat fill fails. For a 200 x 50 area,
    // more than 500 pixels must be lighter than 200 and more than 500 darker than 60.
    EXPECT_GT(light, logo.width() * logo.height() / 20); // the letters
    EXPECT_GT(dark, logo.width() * logo.height() / 20);  // their edges and the panel
}

// The microcontroller write window's texts show whole in its box: three
// lines before the write, two after, none cut off.
TEST_F(UpdateWindow, MicrocontrollerWindowTextsShowWhole)
{
    Form1 form(fixture.program);
    Form2 *shown = runMicrocontrollerPackage(form);
    ASSERT_NE(shown, nullptr);
    auto *text = shown->findChild<QTextEdit *>("Text1");
    // Gives the bottom of the last non-empty block in the document layout. Empty blocks are
    // skipped so a trailing newline does not count as a line that must fit.
    auto lastLineBottom = [text] {
        QTextDocument *document = text->document();
        qreal bottom = 0;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            if (!block.text().isEmpty())
                bottom = document->documentLayout()->blockBoundingRect(block).bottom();
        return bottom;
    };
    EXPECT_EQ(text->toPlainText().count(QLatin1Char('\n')), 3);
    // Measured against the viewport, the part of the edit that shows text, both before and after
    // Command1 replaces the text.
    EXPECT_LE(lastLineBottom(), text->viewport()->height());
    shown->findChild<QPushButton *>("Command1")->click();
    EXPECT_LE(lastLineBottom(), text->viewport()->height());
}

TEST_F(UpdateWindow, StartupWithTheUnitAsksOnceAndOffersUpdate)
{
    // Both identities must be recognised alike. Each gets a fresh fixture, so the trace holds only
    // its own startup traffic.
    for (const kdm::UsbIdentity identity : {kdm::Kdm9Identity, kdm::Kdm9LoaderIdentity}) {
        kdm::sim::SimTransport::Options options;
        options.identity = identity;
        UpdateFixture present(options);
        Form1 form(present.program);
        EXPECT_EQ(form.windowTitle(), QStringLiteral("KDM-9 アップデート") + QChar(0x3000) + QStringLiteral("ツール") +
                                          QChar(0x3000) + QStringLiteral("Ver1.01"));
        EXPECT_EQ(form.findChild<kdm::ui::StatusLine *>("Text1")->text(), Recognised);
        EXPECT_EQ(form.findChild<kdm::ui::StatusLine *>("Text2")->text(), QStringLiteral("正常接続されています。"));
        EXPECT_TRUE(form.findChild<QPushButton *>("Command21")->isEnabled());
        // Startup sends exactly one command, so recognising the unit does not repeat the question.
        const FlashWire wire = splitWire(present.transport.trace());
        ASSERT_EQ(wire.commands.size(), 1u);
        EXPECT_EQ(wire.commands[0], (kdm::CommandBytes8{2, 0, 0, 0, 0, 0, 0, 0}));
    }
}

TEST_F(UpdateWindow, StartupWithoutTheUnitDisablesUpdate)
{
    kdm::sim::SimTransport::Options options;
    options.present = false;
    UpdateFixture absent(options);
    Form1 form(absent.program);
    EXPECT_EQ(form.findChild<kdm::ui::StatusLine *>("Text1")->text(), QStringLiteral("KDM-9を認識できません。"));
    EXPECT_EQ(form.findChild<kdm::ui::StatusLine *>("Text2")->text(),
              QStringLiteral("KDM-9の電源を入れて本ソフトを再起動してください。"));
    // Without a unit only Update is disabled; Exit stays usable.
    EXPECT_FALSE(form.findChild<QPushButton *>("Command21")->isEnabled());
    EXPECT_TRUE(form.findChild<QPushButton *>("Command1")->isEnabled());
}

TEST_F(UpdateWindow, OpenDialogAsksForPackagesAndCancelDoesNothing)
{
    Form1 form(fixture.program);
    const QString before = text1(form);
    clickUpdate(form);
    // No answer is queued, so the dialog is asked once and returns nothing; the status and the
    // wire stay untouched.
    ASSERT_EQ(fixture.dialogs.requests.size(), 1);
    const auto &request = fixture.dialogs.requests[0].request;
    EXPECT_EQ(request.title, QStringLiteral("ファイルを開く"));
    EXPECT_EQ(request.fileName, QStringLiteral("*.v5b"));
    EXPECT_EQ(request.filter, QStringLiteral("*.v5b"));
    EXPECT_EQ(text1(form), before);
    EXPECT_TRUE(fixture.transport.trace().empty());
}

TEST_F(UpdateWindow, PackagesThatWriteNothingFinishNormally)
{
    // Three packages: an empty one, a download record with no address field, and a record of
    // another kind. All of them finish without any traffic to the unit.
    for (const std::string package : {"", "download,image.bin\n", "firmware,image.bin,0\n"}) {
        SCOPED_TRACE(package);
        Form1 form(fixture.program);
        choosePackage(package);
        clickUpdate(form);
        EXPECT_EQ(text1(form), Finished);
        EXPECT_TRUE(fixture.transport.trace().empty());
        EXPECT_EQ(form.findChild<kdm::ui::StatusLine *>("Text2")->text(), QStringLiteral("KDM-9の電源を切らないでください。"));
    }
}

TEST_F(UpdateWindow, FailedRecordEndsTheRunWithItsPath)
{
    // Three 64-byte images filled with 'a', 'b' and 'c', so the flash shows which of them were
    // written.
    write("a.bin", std::string(64, 'a'));
    const fs::path second = write("b.bin", std::string(64, 'b'));
    write("c.bin", std::string(64, 'c'));
    fixture.unit().setChecksumError(1, 2); // the unit sums the second image wrong
    Form1 form(fixture.program);
    choosePackage("download,a.bin,&h10000\ndownload,b.bin,&h20000\ndownload,c.bin,&h30000\n");
    clickUpdate(form);

    // The run stops at the first failing record and names b.bin's path. Both buttons are enabled
    // again afterwards.
    EXPECT_EQ(text1(form), writeError(second));
    EXPECT_EQ(splitWire(fixture.transport.trace()).count(1), 2u); // the third is never written
    // c.bin would have put 'c' at 0x30000; that byte still reads 0xFF.
    EXPECT_EQ(fixture.unit().flash()[0x30000], 0xFF);
    EXPECT_TRUE(form.findChild<kdm::ui::StatusLine *>("Text2")->text().startsWith(QStringLiteral("Write error")));
    EXPECT_TRUE(form.findChild<QPushButton *>("Command21")->isEnabled());
    EXPECT_TRUE(form.findChild<QPushButton *>("Command1")->isEnabled());
}

TEST_F(UpdateWindow, UnreadablePackageSaysSo)
{
    Form1 form(fixture.program);
    // The dialog answers with a path that was never written, so opening the package fails before
    // anything is sent.
    fixture.dialogs.answers = {QString::fromStdString((m_folder / "none.v5b").string())};
    clickUpdate(form);
    EXPECT_EQ(text1(form), FileOpenError);
    EXPECT_TRUE(form.findChild<QPushButton *>("Command21")->isEnabled());
    EXPECT_TRUE(fixture.transport.trace().empty());
}

TEST_F(UpdateWindow, MicrocontrollerWindowOpensAndTheRunGoesOn)
{
    write("prog.hex", hexImage(0x20, 2));
    write("after.bin", std::string(8, 'z'));
    Form1 form(fixture.program);
    // The second record follows the microcontroller record, so the run must not wait on the window
    // it opens.
    choosePackage("download_hex_prog_write,prog.hex,0\ndownload,after.bin,&h40000\n");
    clickUpdate(form);

    EXPECT_EQ(text1(form), Finished);
    // The byte written by after.bin shows the run went past the window.
    EXPECT_EQ(fixture.unit().flash()[0x40000], 'z'); // the next record ran
    Form2 *shown = visibleMicrocontrollerWindow();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->windowTitle(), QStringLiteral("KDM-9 CPU書き込み"));
    // The run's end enables Update again, whatever the window's load did.
    EXPECT_TRUE(form.findChild<QPushButton *>("Command21")->isEnabled());
}

TEST_F(UpdateWindow, MicrocontrollerWriteCarriesWhatTheLastChecksumLeft)
{
    Form1 form(fixture.program);
    Form2 *shown = runMicrocontrollerPackage(form);
    ASSERT_NE(shown, nullptr);

    fixture.transport.clearTrace();
    shown->findChild<QPushButton *>("Command1")->click();
    // After the write command the window shows its waiting text, disables Command1 and Command2
    // and leaves only Command3 usable.
    EXPECT_EQ(shown->findChild<QTextEdit *>("Text1")->toPlainText(),
              QStringLiteral("KDM-9のLEDが点滅終了するまでお待ちください。\n点滅終了後、本ソフトを終了してください。"));
    EXPECT_FALSE(shown->findChild<QPushButton *>("Command1")->isEnabled());
    EXPECT_FALSE(shown->findChild<QPushButton *>("Command2")->isEnabled());
    EXPECT_TRUE(shown->findChild<QPushButton *>("Command3")->isEnabled());
    ASSERT_EQ(fixture.transport.trace().size(), 1u); // no reply is read
    EXPECT_EQ(fixture.transport.trace()[0].bytes,
              (std::vector<std::uint8_t>{11, 0, 0x00, 0x80, 0x0F, 0xF8, 0x7F, 0x00}));
    // The simulated unit saw exactly one microcontroller write.
    EXPECT_EQ(fixture.unit().microcontrollerWrites().size(), 1u);
}

// While a later record of the package is being written, the microcontroller
// write button cannot be pressed (the unit is held by the stream and would
// never get the command); once the run has ended it can, and the command goes.
TEST_F(UpdateWindow, MicrocontrollerWriteWaitsForTheRunToEnd)
{
    Form1 form(fixture.program);
    write("prog.hex", hexImage(0x20, 2));
    // 4000 bytes make the second record long enough to still be streaming when the timer handler
    // runs.
    write("image.bin", std::string(4000, '\x5A'));
    choosePackage("download_hex_prog_write,prog.hex,0\ndownload,image.bin,&h10000\n");
    bool pressedDuringStream = false;
    bool enabledDuringStream = true;
    QString textDuringStream;
    whileStreamingWithWriteWindow(form, [&](Form2 &shown) {
        pressedDuringStream = true;
        auto *write = shown.findChild<QPushButton *>("Command1");
        enabledDuringStream = write->isEnabled();
        // Sent as mouse events rather than click(), as a user's press on a disabled button would
        // arrive.
        QTest::mouseClick(write, Qt::LeftButton);
        textDuringStream = shown.findChild<QTextEdit *>("Text1")->toPlainText();
    });
    clickUpdate(form);

    ASSERT_TRUE(pressedDuringStream);
    EXPECT_FALSE(enabledDuringStream);
    EXPECT_TRUE(textDuringStream.startsWith(QStringLiteral("マイコン書き込みボタンを押してください。")))
        << "the wait text without the command";
    // The press during the stream sent nothing. The command goes only from the button once it is
    // enabled after the run.
    EXPECT_TRUE(fixture.unit().microcontrollerWrites().empty());
    EXPECT_EQ(text1(form), Finished);

    Form2 *shown = visibleMicrocontrollerWindow();
    ASSERT_NE(shown, nullptr);
    auto *write = shown->findChild<QPushButton *>("Command1");
    ASSERT_TRUE(write->isEnabled());
    write->click();
    EXPECT_EQ(fixture.unit().microcontrollerWrites().size(), 1u);
}

// Cancel in the write window during a run leaves Update and Exit disabled
// until the run has ended: no second run can start inside the first and
// rewrite the image buffer under the stream.
TEST_F(UpdateWindow, CancelDuringARunLeavesUpdateAndExitDisabledUntilItEnds)
{
    Form1 form(fixture.program);
    auto *update = form.findChild<QPushButton *>("Command21");
    auto *exit = form.findChild<QPushButton *>("Command1");
    write("prog.hex", hexImage(0x20, 2));
    // A hex image of 0x7000 bytes built with a different second argument, so its bytes can be told
    // apart from prog.hex's.
    write("second.hex", hexImage(0x7000, 9));
    choosePackage("download_hex_prog_write,prog.hex,0\ndownload_hex,second.hex,0\n");
    bool cancelled = false;
    bool updateEnabled = true;
    bool exitEnabled = true;
    whileStreamingWithWriteWindow(form, [&](Form2 &shown) {
        cancelled = true;
        // Cancel is clicked while the stream is open and the buttons are read right after. A real
        // mouse click on Update then probes whether a second run could begin.
        shown.findChild<QPushButton *>("Command2")->click();
        updateEnabled = update->isEnabled();
        exitEnabled = exit->isEnabled();
        QTest::mouseClick(update, Qt::LeftButton); // a second run, if it could start
    });
    clickUpdate(form);

    ASSERT_TRUE(cancelled);
    EXPECT_FALSE(updateEnabled);
    EXPECT_FALSE(exitEnabled);
    EXPECT_EQ(fixture.dialogs.requests.size(), 1); // no second package was asked for
    EXPECT_EQ(text1(form), Finished);
    // Samples the first, an inner and the last (0x7000 - 1 = 0x6FFF) of second.hex's bytes. They
    // show that the record was written whole despite the Cancel.
    for (std::size_t k : {std::size_t{0}, std::size_t{0x3456}, std::size_t{0x6FFF}})
        EXPECT_EQ(fixture.unit().flash()[0xF8000 + k], hexImageByte(k, 9)) << k;
    EXPECT_TRUE(update->isEnabled());
    EXPECT_TRUE(exit->isEnabled());
}

TEST_F(UpdateWindow, CancelledWindowComesBackAsItWasWithoutDisablingUpdate)
{
    Form1 form(fixture.program);
    auto *update = form.findChild<QPushButton *>("Command21");
    Form2 *first = runMicrocontrollerPackage(form);
    ASSERT_NE(first, nullptr);

    // Update is disabled by hand so that Cancel's effect on it can be seen.
    update->setEnabled(false);
    first->findChild<QPushButton *>("Command2")->click(); // Cancel
    EXPECT_FALSE(first->isVisible());
    EXPECT_TRUE(update->isEnabled());

    // prog.hex is still in the folder from the first run; only the package is written again.
    choosePackage("download_hex_prog_write,prog.hex,0\n");
    int loads = 0;
    // Counts loads of the first window during the second run.
    QObject::connect(first, &Form2::loaded, [&] { ++loads; });
    clickUpdate(form);
    EXPECT_TRUE(first->isVisible()); // the same window, shown again
    EXPECT_TRUE(first->findChild<QPushButton *>("Command1")->isEnabled());
    EXPECT_TRUE(first->findChild<QTextEdit *>("Text1")->toPlainText().startsWith(
        QStringLiteral("マイコン書き込みボタンを押してください。")));
    EXPECT_EQ(loads, 0); // shown again, not loaded again: Update is left alone
    EXPECT_TRUE(update->isEnabled());
}

TEST_F(UpdateWindow, ClosingDuringARunEndsTheProgramOnlyAfterTheCurrentRecord)
{
    // 40000 bytes make the first record long enough for the close to land while it streams.
    write("a.bin", std::string(40000, 'a'));
    write("b.bin", std::string(64, 'b'));
    Form1 form(fixture.program);
    form.show();
    choosePackage("download,a.bin,&h10000\ndownload,b.bin,&h20000\n");
    bool closed = true;
    bool streamOpenAtClose = false;
    // Fires from the event loop during the run. It records whether the unit is streaming or the
    // link is held, then asks the form to close.
    QTimer::singleShot(0, [&] {
        streamOpenAtClose = fixture.unit().inWriteStream() || fixture.link.isClaimed();
        closed = form.close();
    });
    clickUpdate(form);

    EXPECT_TRUE(streamOpenAtClose);
    EXPECT_FALSE(closed); // refused while the download ran
    EXPECT_FALSE(fixture.unit().inWriteStream());
    // The last byte of a.bin (offset 39999) was written, so the current record ran to its end.
    // b.bin's first byte at 0x20000 still reads 0xFF.
    EXPECT_EQ(fixture.unit().flash()[0x10000 + 39999], 'a'); // the record in progress was finished
    EXPECT_EQ(fixture.unit().flash()[0x20000], 0xFF);        // and no further one started
    // The deferred end comes exactly once, after the run.
    EXPECT_EQ(fixture.programEnds, 1);
}

TEST_F(UpdateWindow, ProgramLastsWhileTheMicrocontrollerWindowIsOnScreen)
{
    Form1 form(fixture.program);
    form.show();
    Form2 *writeWindow = runMicrocontrollerPackage(form);
    ASSERT_NE(writeWindow, nullptr);
    auto *update = form.findChild<QPushButton *>("Command21");

    // With no run going the form closes, but the program goes on because the write window is still
    // visible.
    ASSERT_TRUE(form.close());
    EXPECT_EQ(fixture.programEnds, 0);
    fixture.transport.clearTrace();
    writeWindow->findChild<QPushButton *>("Command1")->click();
    EXPECT_EQ(fixture.transport.trace().size(), 1u); // the write still reaches the unit

    // The QPointer becomes null once the window is deleted, which shows that its close deleted it.
    QPointer<Form2> closing(writeWindow);
    update->setEnabled(false);
    writeWindow->close(); // the close box unloads the window ...
    // Forces pending deleteLater deletions to run now, then lets the other queued events through
    // before the checks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_TRUE(closing.isNull());
    EXPECT_FALSE(update->isEnabled()); // ... without touching Update
    EXPECT_EQ(fixture.programEnds, 1); // and with both windows gone the program ends
}

TEST_F(UpdateWindow, MicrocontrollerWindowExitEndsTheProgram)
{
    Form1 form(fixture.program);
    Form2 *writeWindow = runMicrocontrollerPackage(form);
    ASSERT_NE(writeWindow, nullptr);
    writeWindow->findChild<QPushButton *>("Command3")->click();
    EXPECT_EQ(fixture.programEnds, 1);
}

TEST_F(UpdateWindow, ProgressBarGrowsWithTheStream)
{
    write("a.bin", std::string(40000, 'a'));
    Form1 form(fixture.program);
    auto *bar = form.findChild<QWidget *>("Shape1");
    // Width of the bar before any run.
    const int empty = bar->width();
    choosePackage("download,a.bin,&h10000\n");
    clickUpdate(form);
    // Touched every 16 reports, the last time short of the full 5000 twips.
    EXPECT_GT(bar->width(), empty);
    EXPECT_LE(bar->width(), form.findChild<QWidget *>("Picture1")->width());
    // The full 5000 twips come to 333 pixels at 15 twips a pixel. The bound 5000 / 15 - 3 = 330
    // allows the last update to fall short.
    EXPECT_GT(bar->width(), 5000 / 15 - 3);
}

TEST_F(UpdateWindow, ExitEndsTheProgramAndClosesTheHandles)
{
    Form1 form(fixture.program);
    form.findChild<QPushButton *>("Command1")->click();
    EXPECT_EQ(fixture.programEnds, 1);
    fixture.transport.clearTrace();
    // A report sent after Exit reaches no transport, which shows the handles were closed.
    fixture.link.SendOutputReport(2, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_TRUE(fixture.transport.trace().empty());
}

} // namespace
} // namespace kdmupdate
