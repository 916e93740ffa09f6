// Every window in both languages: each text must fit its control, whose size
// stays as the Japanese design has it. Texts that only a sequence shows (the
// update tool's status and verdict lines, the capture window's two messages,
// the write window's second text) are brought on screen by running it.
#include "kdmtool/Form1.h"
#include "kdmtool/Form2.h"
#include "kdmtool/Form5.h"
#include "kdmtool/Form6.h"
#include "kdmupdate/Form1.h"
#include "kdmupdate/Form2.h"
#include "support/ProgramFixture.h"
#include "ui/Fonts.h"
#include "ui/StatusLine.h"
#include "ui/Translation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using kdm::ui::Language;

// Room a control's frame and padding take from its text, in pixels.
constexpr int ButtonPadding = kdm::ui::ButtonTextRoom;
constexpr int LinePadding = 4;
constexpr int GroupTitlePadding = 12;

// Room between a text and the window's edge, in pixels.
constexpr int EdgeRoom = 2;

// Where the style draws a group box's title, in the box.
QRect groupTitle(QGroupBox *box)
{
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.textAlignment = box->alignment();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    option.lineWidth = 1;
    return box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
}

// The width the widest line's letters cover.
int widest(const QFontMetrics &metrics, const QString &text)
{
    int width = 0;
    for (const QString &line : text.split(QRegularExpression(QStringLiteral("\r\n|\n"))))
        width = std::max(width, metrics.boundingRect(line).width());
    return width;
}

// What does not fit in `window`, one line per control.
std::vector<std::string> overflows(QWidget *window)
{
    std::vector<std::string> found;
    auto check = [&](QWidget *control, const QString &text, int needed, int room) {
        if (!text.isEmpty() && needed > room)
            found.push_back(window->objectName().toStdString() + "." + control->objectName().toStdString() + " \"" +
                            text.toStdString() + "\" needs " + std::to_string(needed) + " px of " +
                            std::to_string(room));
    };
    for (QWidget *control : window->findChildren<QWidget *>()) {
        if (!control->isVisibleTo(window))
            continue;
        const QFontMetrics metrics(control->font());
        if (auto *button = qobject_cast<QAbstractButton *>(control)) {
            check(control, button->text(), widest(metrics, button->text()) + ButtonPadding, button->width());
        } else if (auto *label = qobject_cast<QLabel *>(control)) {
            if (label->wordWrap()) {
                // Lines break between words, and no word may be cut. Japanese,
                // written without spaces, would break between any two letters:
                // its lines are where the text breaks them.
                for (const QString &line : label->text().split(QLatin1Char('\n')))
                    for (const QString &word : line.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                        check(control, word, widest(metrics, word), label->width());
                check(control, label->text(), label->heightForWidth(label->width()), label->height());
            } else {
                check(control, label->text(), widest(metrics, label->text()), label->width());
            }
        } else if (auto *box = qobject_cast<QGroupBox *>(control)) {
            check(control, box->title(), widest(metrics, box->title()) + GroupTitlePadding, box->width());
            // A title never touches the window's edge.
            if (!box->title().isEmpty()) {
                const QRect title = groupTitle(box).translated(box->mapTo(window, QPoint(0, 0)));
                const int room = std::min(title.left(), window->width() - 1 - title.right());
                check(control, box->title(), EdgeRoom, room);
            }
        } else if (auto *line = qobject_cast<QLineEdit *>(control)) {
            check(control, line->text(), widest(metrics, line->text()) + LinePadding, line->width());
        } else if (auto *status = qobject_cast<kdm::ui::StatusLine *>(control)) {
            check(control, status->text(), widest(metrics, status->text()) + LinePadding, status->width());
        } else if (auto *edit = qobject_cast<QPlainTextEdit *>(control)) {
            const QString text = edit->toPlainText();
            check(control, text, widest(metrics, text) + 2 * static_cast<int>(edit->document()->documentMargin()),
                  edit->viewport()->width());
            const int lines = static_cast<int>(text.count(QLatin1Char('\n'))) + 1;
            check(control, text, lines * metrics.lineSpacing(), edit->viewport()->height());
        } else if (auto *rich = qobject_cast<QTextEdit *>(control)) {
            // Its lines are as the text breaks them: none may wrap, and each
            // shows whole, from the top of its letters to the bottom.
            const QString text = rich->toPlainText();
            check(control, text, rich->document()->lineCount(), rich->document()->blockCount());
            const int height = rich->viewport()->height();
            for (QTextBlock block = rich->document()->begin(); block.isValid(); block = block.next()) {
                const qreal top = rich->document()->documentLayout()->blockBoundingRect(block).top();
                for (int n = 0; n < block.layout()->lineCount(); ++n) {
                    const QTextLine line = block.layout()->lineAt(n);
                    if (line.textLength() == 0)
                        continue;
                    const QString shown = block.text().mid(line.textStart(), line.textLength());
                    const qreal lineTop = top + line.y();
                    check(control, shown, 0, static_cast<int>(std::floor(lineTop)));
                    check(control, shown, static_cast<int>(std::ceil(lineTop + line.ascent() + line.descent())),
                          height);
                }
            }
        }
    }
    return found;
}

class TextsFit : public testing::TestWithParam<Language> {
protected:
    void SetUp() override { ASSERT_EQ(kdm::ui::useLanguage(GetParam()), GetParam()); }
    void TearDown() override { kdm::ui::useLanguage(Language::Japanese); }

    void expectFits(QWidget &window, const char *state)
    {
        window.show();
        QApplication::processEvents();
        const std::vector<std::string> found = overflows(&window);
        EXPECT_TRUE(found.empty()) << state << ":\n" << testing::PrintToString(found);
    }
};

TEST_P(TextsFit, VideoToolWindows)
{
    for (const bool present : {true, false}) {
        kdm::test::ToolFixture fixture(present);
        kdmtool::Form1 form1(fixture.program);
        expectFits(form1, present ? "main window, unit connected" : "main window, no unit");
    }
    kdm::test::ToolFixture fixture;
    kdmtool::Form2 remote(fixture.program.services);
    expectFits(remote, "remote control");
    kdmtool::Form6 timing(fixture.program.services, fixture.program.timing);
    expectFits(timing, "timing");
    {
        kdmtool::Form5 capture(fixture.program.services, fixture.program.capture);
        expectFits(capture, "capture, ready");
    }
    fixture.unit().setFpgaSelection(1);
    kdmtool::Form5 capture(fixture.program.services, fixture.program.capture);
    expectFits(capture, "capture, FPGA selection not B2");
}

TEST_P(TextsFit, UpdateToolWindows)
{
    {
        kdm::test::UpdateFixture fixture(kdm::test::quickSimulatedUnit(false));
        kdmupdate::Form1 form1(fixture.program);
        expectFits(form1, "main window, no unit");
    }
    kdm::test::UpdateFixture fixture;
    fixture.dialogs.answers = {QStringLiteral(KDM_TEST_DATA_DIR "/update-example/update.v5b")};
    kdmupdate::Form1 form1(fixture.program);
    expectFits(form1, "main window, unit recognised");
    form1.findChild<QAbstractButton *>(QStringLiteral("Command21"))->click();
    expectFits(form1, "main window, after an update");
    kdmupdate::Form2 *write = nullptr;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *found = qobject_cast<kdmupdate::Form2 *>(window))
            write = found;
    ASSERT_NE(write, nullptr) << "the package offers the microcontroller write";
    expectFits(*write, "write window, offered");
    write->findChild<QAbstractButton *>(QStringLiteral("Command1"))->click();
    expectFits(*write, "write window, writing");
}

// The notice about a unit that cannot be opened gives shell commands to run:
// each stays whole on one line of its own, to be selected and copied as shown.
TEST_P(TextsFit, TheUnopenedUnitNoticeKeepsEachCommandOnOneLine)
{
    kdm::sim::SimTransport::Options options = kdm::test::quickSimulatedUnit(true);
    options.openError = "Permission denied";
    kdm::test::ProgramFixture<kdmtool::Program> fixture(kdm::KdmtoolIdentities, options);
    kdmtool::Form1 form1(fixture.program);
    form1.show();
    QApplication::processEvents();
    auto *notice = form1.findChild<QMessageBox *>(QStringLiteral("UnitAccessNotice"));
    ASSERT_NE(notice, nullptr);
    auto *label = notice->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));

    // The label's text laid out as the label lays it out.
    QTextDocument shown;
    shown.setDefaultFont(label->font());
    shown.setDocumentMargin(0);
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (rich)
        shown.setHtml(label->text());
    else
        shown.setPlainText(label->text());
    const QString plain = shown.toPlainText();
    if (!plain.contains(QLatin1String("sudo ")))
        GTEST_SKIP() << "this system's notice gives no shell commands: " << plain.toStdString();
    // Where each command lies in the text laid out `width` pixels wide.
    struct Placed {
        bool whole;   // on one line
        bool ownLine; // alone on it
        bool fits;    // within the width
    };
    const auto place = [&](const QString &command, int width) {
        shown.setTextWidth(width);
        static_cast<void>(shown.size()); // laid out
        const int at = static_cast<int>(plain.indexOf(command));
        const QTextBlock block = shown.findBlock(at);
        const int from = at - block.position();
        const QTextLine line = block.layout()->lineForTextPosition(from);
        const QTextLine last = block.layout()->lineForTextPosition(from + static_cast<int>(command.size()) - 1);
        return Placed{line.isValid() && line.lineNumber() == last.lineNumber(), line.textLength() == command.size(),
                      line.naturalTextWidth() <= width};
    };
    for (const char *text : {"sudo cmake --install build/default", "sudo udevadm control --reload-rules",
                             "sudo udevadm trigger --subsystem-match=hidraw", "sudo usermod -aG plugdev $USER"}) {
        SCOPED_TRACE(text);
        const QString command = QLatin1String(text);
        ASSERT_TRUE(plain.contains(command)) << plain.toStdString();
        const Placed placed = place(command, label->contentsRect().width());
        EXPECT_TRUE(placed.whole) << "broken across lines";
        EXPECT_TRUE(placed.ownLine) << "not on a line of its own";
        EXPECT_TRUE(placed.fits) << "wider than the notice";
        // Never broken, however narrow the notice.
        EXPECT_TRUE(place(command, 40).whole) << "broken in a narrow notice";
    }
    notice->close();
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, TextsFit, testing::Values(Language::Japanese, Language::English),
                         [](const testing::TestParamInfo<Language> &info) {
                             return info.param == Language::Japanese ? "Japanese" : "English";
                         });

} // namespace
