#include "Form2.h"

#include "Backgrounds.h"

#include "operations/UpdateRun.h"
#include "ui/Fonts.h"
#include "ui/Controls.h"
#include "ui/Twips.h"

#include <QPainter>
#include <QFontInfo>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextFrame>
#include <QFontMetricsF>
#include <QPushButton>

#include <cmath>

namespace kdmupdate {

namespace {

const char *const Caption = QT_TRANSLATE_NOOP("kdmupdate::Form2", "KDM-9 CPU書き込み");
const char *const OfferText =
    QT_TRANSLATE_NOOP("kdmupdate::Form2", "マイコン書き込みボタンを押してください。\n"
                                          "マイコン書き込み中はKDM-9の電源を切らないでください\n"
                                          "。\n");
const char *const WaitText = QT_TRANSLATE_NOOP("kdmupdate::Form2", "KDM-9のLEDが点滅終了するまでお待ちください。\n");
const char *const QuitText = QT_TRANSLATE_NOOP("kdmupdate::Form2", "点滅終了後、本ソフトを終了してください。");

// The least size the text box's font is made, where a font's letters are tall.
constexpr int MinimumPixels = 8;

} // namespace

using kdm::ui::namedControl;
using kdm::ui::twipsRect;

Form2::Form2(kdm::ui::ProgramServices &services, QWidget *parent)
    : QWidget(parent), m_services(services),
      Command1(
          namedControl<QPushButton>(this, "Command1", twipsRect(120, 960, 1695, 495), tr("マイコン\u3000書き込み"))),
      Command2(namedControl<QPushButton>(this, "Command2", twipsRect(4320, 960, 1695, 495), tr("キャンセル"))),
      Text1(new QTextEdit(this)),
      Command3(namedControl<QPushButton>(this, "Command3", twipsRect(2160, 960, 1695, 495), tr("終了")))
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(tr(Caption));
    setFont(kdm::ui::msPGothic(9)); // a form's own font, which its controls take
    setFixedSize(kdm::ui::twipsSize(6195, 1635));
    m_background = circuitBoardBackground(size());

    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setGeometry(twipsRect(120, 120, 5895, 735));
    Text1->setReadOnly(true);
    Text1->setAcceptRichText(false);
    // Three lines fill the box exactly, as the texts were written for it.
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Text1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    showText(tr(OfferText));

    setTabOrder(Command1, Command2);
    setTabOrder(Command2, Text1);
    setTabOrder(Text1, Command3);

    QObject::connect(Command1, &QPushButton::clicked, this, &Form2::microcontrollerWrite);
    QObject::connect(Command2, &QPushButton::clicked, this, [this] {
        emit cancelled();
        hide();
    });
    QObject::connect(Command3, &QPushButton::clicked, this, &Form2::exitRequested);
    // Its write button sends to the unit: not while a run holds it.
    m_services.guard.addSender(Command1);
    kdm::ui::fitButtonTexts(this);
}

void Form2::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_loaded) {
        m_loaded = true;
        emit loaded();
    }
}

void Form2::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_background);
}

// The texts were written for lines one em apart, three of them to the box.
// Qt sets a Japanese gothic's lines further apart, which cut off the third;
// the lines are set one em apart from the box's top, and where a font's
// letters would still reach past the box's foot, the font is made a pixel
// smaller until they do not.
void Form2::showText(const QString &text)
{
    Text1->setPlainText(text);
    // No room above or below the lines; a little at the sides.
    QTextFrameFormat frame = Text1->document()->rootFrame()->frameFormat();
    frame.setMargin(0);
    frame.setLeftMargin(2);
    frame.setRightMargin(2);
    Text1->document()->rootFrame()->setFrameFormat(frame);

    const int lines = static_cast<int>(text.trimmed().count(QLatin1Char('\n'))) + 1;
    QFont font = kdm::ui::msPGothic(11.25);
    int em = QFontInfo(font).pixelSize();
    const auto letters = [&] {
        const QFontMetricsF metrics(font);
        return metrics.ascent() + metrics.descent();
    };
    while ((lines - 1) * em + letters() > Text1->contentsRect().height() && em > MinimumPixels) {
        font.setPixelSize(--em);
        em = QFontInfo(font).pixelSize();
    }
    Text1->setFont(font);
    // A line of text is as tall as its letters, in whole pixels: the distance
    // between lines brings the next one em below.
    QTextBlockFormat spacing;
    spacing.setLineHeight(em - std::ceil(letters()), QTextBlockFormat::LineDistanceHeight);
    QTextCursor all(Text1->document());
    all.select(QTextCursor::Document);
    all.mergeBlockFormat(spacing);
}

void Form2::microcontrollerWrite()
{
    showText(tr(WaitText) + tr(QuitText));
    Command2->setEnabled(false);
    Command1->setEnabled(false);
    static_cast<void>(kdm::operations::startMicrocontrollerWrite(m_services.link));
}

} // namespace kdmupdate
