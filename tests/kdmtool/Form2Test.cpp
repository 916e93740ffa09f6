/*
 * Drives the remote-control panel Form2 on the simulated unit through a ToolFixture, and checks
 * what the panel sends and how it looks. Each key listed in Keys is found by object name and
 * clicked with QTest. Its report is then read back from the transport trace through sentReports,
 * and the same table gives each key's picture size for the drawing checks. Other tests check that
 * labels fit in both languages, the frames and background, the disabled look while a SequenceGuard
 * holds the unit, and that Form1 keeps a single panel open.
 */
#include "kdmtool/Form1.h"
#include "kdmtool/Form2.h"
#include "kdmtool/RemotePictures.h"

#include "support/ProgramFixture.h"
#include "support/TraceReports.h"
#include "ui/Translation.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

namespace kdmtool {
namespace {

using kdm::CommandBytes8;
using kdm::test::sentReports;
using kdm::test::ToolFixture;

// One row of the Keys table: the child's object name, the byte the panel puts second in its report
// for that key, and the size in pixels of both the button and its picture.
struct Key {
    const char *name;
    std::uint8_t code;
    QSize picture; // pixels
};

// Every key of the unit's remote control that the panel offers.
const Key Keys[] = {
    {"Command18", 0x00, {49, 41}}, {"Command17", 0x01, {41, 17}}, {"Command29", 0x15, {41, 17}},
    {"Command19", 0x17, {41, 17}}, {"Command30", 0x1B, {41, 17}}, {"Command35", 0x1E, {41, 17}},
    {"Command36", 0x16, {41, 17}}, {"Command20", 0x51, {25, 25}}, {"Command21", 0x0C, {41, 33}},
    {"Command27", 0x52, {25, 25}}, {"Command24", 0x08, {41, 33}}, {"Command22", 0x03, {41, 33}},
    {"Command25", 0x04, {41, 33}}, {"Command23", 0x10, {41, 33}}, {"Command26", 0x53, {25, 25}},
    {"Command28", 0x54, {25, 25}}, {"Command5", 0x40, {41, 17}},  {"Command6", 0x49, {41, 17}},
    {"Command31", 0x4B, {41, 17}}, {"Command32", 0x4C, {41, 17}}, {"Command33", 0x4D, {41, 17}},
    {"Command8", 0x4E, {41, 17}},  {"Command1", 0x05, {41, 33}},  {"Command2", 0x06, {41, 33}},
    {"Command3", 0x07, {41, 33}},  {"Command4", 0x18, {41, 33}},  {"Command16", 0x42, {41, 17}},
    {"Command10", 0x43, {41, 17}}, {"Command9", 0x46, {41, 17}},  {"Command11", 0x44, {41, 17}},
    {"Command13", 0x47, {41, 17}}, {"Command12", 0x45, {41, 17}},
};

// Looks a key up by object name among all of the panel's descendants, including those inside
// frames. It uses EXPECT rather than ASSERT, so the test goes on after a miss, and callers must
// check the result for null themselves.
PictureButton *key(QWidget *panel, const char *name)
{
    auto *button = panel->findChild<PictureButton *>(QLatin1String(name));
    EXPECT_NE(button, nullptr) << name;
    return button;
}

TEST(Form2, EveryKeySendsItsCodeWithTheLeftoverBytesAndReadsOneReply)
{
    // With no argument the fixture has a unit present, so the keys reach it.
    ToolFixture f;
    Form2 panel(f.program.services);
    panel.show();
    // Every PictureButton on the panel is a row of Keys: the counts match, so no key goes
    // untested.
    EXPECT_EQ(panel.findChildren<PictureButton *>().size(), static_cast<qsizetype>(std::size(Keys)));

    // A TimingRead leaves its address and the previous bytes behind.
    f.link.CommandReport = {0x10, 0, 0x48, 0x12, 0xA1, 0xA2, 0xA3, 0xA4};
    // Sending the report and reading its reply primes the link. Clearing the trace afterwards
    // leaves only the clicks' reports to count.
    f.link.SendOutputReport(f.link.CommandReport);
    f.link.ReceiveInputReport();
    f.transport.clearTrace();

    for (const Key &k : Keys) {
        SCOPED_TRACE(k.name);
        PictureButton *button = key(&panel, k.name);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        const std::vector<CommandBytes8> sent = sentReports(f.transport);
        ASSERT_FALSE(sent.empty());
        // The click changes only the first two bytes, to 0x13 and the key's code. Bytes 2 to 7
        // stay what the primed report left: 0x48, 0x12 and 0xA1 to 0xA4.
        EXPECT_EQ(sent.back(), (CommandBytes8{0x13, k.code, 0x48, 0x12, 0xA1, 0xA2, 0xA3, 0xA4}));
        // No reply is left queued: each click reads the one answer to its report before returning.
        EXPECT_EQ(f.transport.repliesWaiting(), 0u);
        // The simulated unit logged the key, so the report was taken as a key press.
        EXPECT_EQ(f.unit().keyLog().back(), k.code);
    }
    EXPECT_EQ(sentReports(f.transport).size(), std::size(Keys)); // one report per click
}

TEST(Form2, KeysShowTheirLabelsInPicturesOfTheirSize)
{
    ToolFixture f;
    Form2 panel(f.program.services);
    for (const Key &k : Keys) {
        SCOPED_TRACE(k.name);
        PictureButton *button = key(&panel, k.name);
        ASSERT_NE(button, nullptr);
        // The picture is the button's own drawn face, so its size and 24-bit depth are checked
        // apart from the widget's size.
        const QImage &picture = button->picture();
        EXPECT_EQ(picture.size(), k.picture);
        EXPECT_EQ(picture.depth(), 24);
        EXPECT_EQ(button->size(), k.picture);
        // The label is drawn: the face's middle holds more than one colour.
        QSet<QRgb> colours;
        // The 3-pixel margin on each side leaves out the border, so a plain face inside a frame
        // still counts as one colour.
        for (int y = 3; y < picture.height() - 3; ++y)
            for (int x = 3; x < picture.width() - 3; ++x)
                colours.insert(picture.pixel(x, y));
        EXPECT_GT(colours.size(), 1);
        // The label's text is kept as the accessible name, which KeyLabelsAreReadable fits again.
        EXPECT_FALSE(button->accessibleName().isEmpty());
    }
    EXPECT_EQ(key(&panel, "Command18")->accessibleName(), QStringLiteral("自動調整"));
    EXPECT_EQ(key(&panel, "Command28")->accessibleName(), QStringLiteral("↘"));
    // Geometries are relative to each key's parent: Command28 sits at 188,104 inside Frame3, not
    // in the window.
    EXPECT_EQ(key(&panel, "Command18")->geometry(), QRect(8, 8, 49, 41));
    EXPECT_EQ(key(&panel, "Command12")->geometry(), QRect(176, 496, 41, 17));
    EXPECT_EQ(key(&panel, "Command28")->parentWidget()->objectName(), QStringLiteral("Frame3"));
    EXPECT_EQ(key(&panel, "Command28")->geometry(), QRect(188, 104, 25, 25));
    EXPECT_EQ(key(&panel, "Command13")->parentWidget()->objectName(), QStringLiteral("Frame2"));
}

// Every key's label is readable at 96 dpi: as large as the windows' other
// texts where the key allows, narrowed before it is made smaller, and never
// smaller than a key 17 pixels high can show in both languages.
TEST(Form2, KeyLabelsAreReadable)
{
    ToolFixture f;
    for (const kdm::ui::Language language : {kdm::ui::Language::Japanese, kdm::ui::Language::English}) {
        // The ASSERT requires useLanguage to report the requested language before any panel is
        // built in it.
        ASSERT_EQ(kdm::ui::useLanguage(language), language);
        // A new panel is built for each language so that its keys carry labels in that language.
        Form2 panel(f.program.services);
        for (PictureButton *button : panel.findChildren<PictureButton *>()) {
            const QString label = button->accessibleName();
            SCOPED_TRACE(label.toStdString());
            // The label gets the key less 4 pixels of width and 2 of height: a 41x17 key gives
            // 37x15, a 41x33 key 37x31, and a 25x25 key 21x23.
            const QSize area = button->size() - QSize(4, 2);
            // keyLabel is asked to fit the label into that area; the font and line-broken text it
            // returns are what is measured.
            const KeyLabel fitted = keyLabel(label, area);
            const QFontMetrics metrics(fitted.font);
            // Each line of a label broken with newlines has to fit the width on its own.
            for (const QString &line : fitted.text.split(QLatin1Char('\n')))
                EXPECT_LE(metrics.horizontalAdvance(line), area.width());
            // 11 pixels is a 9-point text's height less a point: what a 17-pixel key holds.
            EXPECT_GE(fitted.font.pixelSize(), 11);
            // An area 31 pixels high needs a key at least 33 high. So the 41x33 and 49x41 keys are
            // held to 12 pixels, and the 17- and 25-pixel-high keys only to 11.
            if (area.height() >= 31) { // a tall key shows the windows' 9-point size, 12 pixels, or more
                EXPECT_GE(fitted.font.pixelSize(), 12);
            }
        }
    }
    // The language is global; setting Japanese back keeps the Japanese captions that other tests
    // expect.
    kdm::ui::useLanguage(kdm::ui::Language::Japanese);
}

TEST(Form2, WindowFramesAndBackgroundAreAsTheUnitsRemoteLooks)
{
    ToolFixture f;
    Form2 panel(f.program.services);
    EXPECT_EQ(panel.windowTitle(), QStringLiteral("KDM-9") + QChar(0x3000) + QStringLiteral("リモコン"));
    EXPECT_EQ(panel.size(), QSize(224, 579));
    // This is the window's background role in its palette, not the painted background image
    // checked further down.
    EXPECT_EQ(panel.palette().color(QPalette::Window), QColor(100, 106, 149));

    struct Frame {
        const char *name;
        QString title;
        QRect pixels;
        QColor background;
    };
    // Most frames share this field colour; only Frame3 has its own lighter background.
    const QColor field(110, 122, 153);
    for (const Frame &frame : {Frame{"Frame1", QStringLiteral("モードセレクト"), QRect(112, 56, 103, 41), field},
                               Frame{"Frame3", QString(), QRect(3, 136, 217, 169), QColor(215, 215, 204)},
                               Frame{"Frame5", QStringLiteral("ホーム"), QRect(0, 320, 169, 41), field},
                               Frame{"Frame4", QString(), QRect(48, 480, 57, 81), field},
                               Frame{"Frame2", QString(), QRect(112, 480, 57, 81), field}}) {
        SCOPED_TRACE(frame.name);
        auto *box = panel.findChild<QGroupBox *>(QLatin1String(frame.name));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->title(), frame.title);
        EXPECT_EQ(box->geometry(), frame.pixels);
        EXPECT_EQ(box->palette().color(QPalette::Window), frame.background);
    }
    auto *overscan = panel.findChild<QLabel *>(QStringLiteral("Label2"));
    ASSERT_NE(overscan, nullptr);
    EXPECT_EQ(overscan->text(), QStringLiteral("オーバー\nスキャン")) << "on two lines, each half whole";
    EXPECT_EQ(overscan->parentWidget()->objectName(), QStringLiteral("Frame4"));
    // Label geometry is relative to Frame4, the frame holding it.
    EXPECT_EQ(overscan->geometry(), QRect(8, 32, 49, 25));
    auto *brightness = panel.findChild<QLabel *>(QStringLiteral("Label1"));
    ASSERT_NE(brightness, nullptr);
    EXPECT_EQ(brightness->text(), QStringLiteral("明るさ"));
    EXPECT_EQ(brightness->geometry(), QRect(8, 37, 33, 17));

    // The field, with the logo drawn in its lower part only.
    const QImage &background = panel.background();
    EXPECT_EQ(background.size(), QSize(225, 579));
    EXPECT_EQ(background.depth(), 24);
    int upperOther = 0;
    int lowerOther = 0;
    // Every pixel not of the field colour is counted in the upper or lower half, split at row 289
    // (579 / 2).
    for (int y = 0; y < background.height(); ++y)
        for (int x = 0; x < background.width(); ++x)
            if (QColor(background.pixel(x, y)) != field)
                ++(y < background.height() / 2 ? upperOther : lowerOther);
    EXPECT_EQ(upperOther, 0);
    // More than 200 such pixels below and none above show that the logo is drawn into the lower
    // half only.
    EXPECT_GT(lowerOther, 200);
}

// The keys are drawn by the panel itself: disabled (while a download holds
// the unit) they must look it, greyed, and not be pressed.
TEST(Form2, DisabledKeysLookDisabledAndSendNothing)
{
    kdm::test::ToolFixture f;
    Form2 panel(f.program.services);
    panel.show();
    auto *key = panel.findChild<QAbstractButton *>(QStringLiteral("Command19")); // RGB
    ASSERT_NE(key, nullptr);
    // The enabled face is grabbed first, so the disabled face can be compared against it and the
    // face after the hold checked equal to it.
    const QImage enabled = key->grab().toImage();

    QWidget downloadWindow;
    {
        // The Running value holds the unit for as long as it lives; leaving this block releases
        // the hold, which must re-enable the keys.
        const kdm::ui::SequenceGuard::Running download =
            f.guard.start(&downloadWindow, kdm::ui::SequenceGuard::Hold::Unit);
        EXPECT_FALSE(key->isEnabled());
        const QImage disabled = key->grab().toImage();
        EXPECT_NE(disabled, enabled);
        // Greyed: no pixel of the face keeps a colour of its own.
        for (int y = 0; y < disabled.height(); ++y)
            for (int x = 0; x < disabled.width(); ++x) {
                const QColor pixel = disabled.pixelColor(x, y);
                // Red and blue within 2 of each other at every pixel is taken as grey; a coloured
                // face would break this somewhere.
                EXPECT_LE(std::abs(pixel.red() - pixel.blue()), 2) << x << "," << y;
            }
        // The trace is cleared just before the click, so any report the click sent would show.
        f.transport.clearTrace();
        QTest::mouseClick(key, Qt::LeftButton);
        EXPECT_TRUE(f.transport.trace().empty());
    }
    // Once the download's hold ends, the key is enabled and drawn exactly as before.
    EXPECT_TRUE(key->isEnabled());
    EXPECT_EQ(key->grab().toImage(), enabled);
}

TEST(Form2, AKeyWithoutTheUnitSendsNothingAndReturns)
{
    // false gives a fixture with no unit present.
    ToolFixture f(false);
    Form2 panel(f.program.services);
    // The click must return without waiting on a reply and must put nothing on the transport.
    QTest::mouseClick(key(&panel, "Command1"), Qt::LeftButton);
    EXPECT_TRUE(f.transport.trace().empty());
}

TEST(Form2, TheMainWindowKeepsOnePanelAndLoadsAFreshOneAfterAClose)
{
    ToolFixture f;
    Form1 form1(f.program);
    auto *openButton = form1.findChild<QPushButton *>(QStringLiteral("Command2"));
    // Counts only visible Form2 windows among all top-level widgets, so a closed panel that is not
    // yet deleted is not counted.
    const auto panels = [] {
        QList<Form2 *> shown;
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *panel = qobject_cast<Form2 *>(window); panel && panel->isVisible())
                shown << panel;
        return shown;
    };
    QTest::mouseClick(openButton, Qt::LeftButton);
    // The second click while the panel is open must bring up the same panel, not a second one.
    QTest::mouseClick(openButton, Qt::LeftButton);
    ASSERT_EQ(panels().size(), 1);
    QPointer<Form2> first = panels().front();
    EXPECT_TRUE(f.transport.trace().empty()); // the panel sends nothing of its own

    first->close();
    // Waiting for the QPointer to clear shows the closed panel was deleted, so the next click must
    // build a new one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }));
    QTest::mouseClick(openButton, Qt::LeftButton);
    ASSERT_EQ(panels().size(), 1);
}

} // namespace
} // namespace kdmtool
