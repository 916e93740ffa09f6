#include "RemotePictures.h"

#include "ui/Fonts.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace kdmtool {

namespace {

const QColor KeyFace{52, 57, 78};
const QColor KeyLight{156, 164, 192};
const QColor KeyShadow{18, 20, 30};
const QColor KeyLabelColour{240, 242, 248};
const QColor LogoColour{236, 238, 246};
const QColor LogoShadow{62, 70, 98};
const QString Logo = QStringLiteral("KDM-9");

constexpr int LargestLabelPixels = 13;
constexpr int SmallestLabelPixels = 6;
// Narrower letters before smaller ones: a label keeps its height, which is
// what makes it readable on a key 17 pixels high.
constexpr int Stretches[] = {100, 88, 76, 64};

// The label in one line, or broken into two at the space nearest its middle
// (or, with no space, in its middle): a tall key shows a long word larger.
QStringList labelLines(const QString &text, int lines)
{
    if (lines == 1 || text.size() < 2)
        return {text};
    const qsizetype middle = text.size() / 2;
    qsizetype space = -1;
    for (qsizetype at = 0; at < text.size(); ++at)
        if (text[at] == QLatin1Char(' ') && (space < 0 || std::abs(at - middle) < std::abs(space - middle)))
            space = at;
    if (space > 0)
        return {text.left(space), text.mid(space + 1)};
    return {text.left(middle), text.mid(middle)};
}

} // namespace

KeyLabel keyLabel(const QString &text, QSize area)
{
    QFont font = kdm::ui::msPGothic(9);
    for (int pixels = std::min(area.height(), LargestLabelPixels); pixels > SmallestLabelPixels; --pixels) {
        for (int lineCount : {1, 2}) {
            for (int stretch : Stretches) {
                font.setPixelSize(pixels);
                font.setStretch(stretch);
                const QFontMetrics metrics(font);
                const QStringList lines = labelLines(text, lineCount);
                int width = 0;
                for (const QString &line : lines)
                    width = std::max(width, metrics.horizontalAdvance(line));
                const int height = metrics.height() + (static_cast<int>(lines.size()) - 1) * metrics.ascent();
                if (width <= area.width() && height <= area.height() + 2)
                    return {font, lines.join(QLatin1Char('\n'))};
            }
        }
    }
    font.setPixelSize(SmallestLabelPixels);
    font.setStretch(Stretches[std::size(Stretches) - 1]);
    return {font, text};
}

QImage keyPicture(QSize size, const QString &label)
{
    QImage image(size, QImage::Format_RGB888);
    image.fill(KeyFace);
    QPainter painter(&image);
    const QRect edge = image.rect();
    // A raised key: light above and left, shadow below and right.
    painter.setPen(KeyLight);
    painter.drawLine(edge.topLeft(), edge.topRight());
    painter.drawLine(edge.topLeft(), edge.bottomLeft());
    painter.setPen(KeyShadow);
    painter.drawLine(edge.bottomLeft(), edge.bottomRight());
    painter.drawLine(edge.topRight(), edge.bottomRight());

    const QRect area = edge.adjusted(2, 1, -2, -1);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const KeyLabel fitted = keyLabel(label, area.size());
    painter.setFont(fitted.font);
    painter.setPen(KeyLabelColour);
    painter.drawText(area, Qt::AlignCenter, fitted.text);
    return image;
}

QImage panelBackground()
{
    QImage image(PanelBackgroundSize, QImage::Format_RGB888);
    image.fill(PanelFieldColour);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // The free band between the menu keys and the lower group boxes.
    const QRect band(0, 410, PanelBackgroundSize.width(), 56);
    QFont font = kdm::ui::msPGothic(9);
    font.setPixelSize(34);
    font.setBold(true);
    font.setItalic(true);
    painter.setFont(font);
    painter.setPen(LogoShadow);
    painter.drawText(band.translated(2, 2), Qt::AlignCenter, Logo);
    painter.setPen(LogoColour);
    painter.drawText(band, Qt::AlignCenter, Logo);
    painter.fillRect(QRect(56, band.bottom() - 2, 113, 2), LogoColour);
    return image;
}

PictureButton::PictureButton(QImage picture, QWidget *parent) : QAbstractButton(parent), m_picture(std::move(picture))
{
}

void PictureButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QRect face(QPoint(), m_picture.size());
    face.moveCenter(rect().center());
    if (isDown()) {
        // A pressed key gives way: down and right by a pixel, in shadow.
        painter.fillRect(rect(), KeyShadow);
        painter.drawImage(face.topLeft() + QPoint(1, 1), m_picture);
        painter.fillRect(rect(), QColor(0, 0, 0, 70));
    } else if (!isEnabled()) {
        // A key that cannot be pressed now (a download holds the unit) shows
        // its face greyed, as a disabled button does.
        painter.drawImage(face.topLeft(), m_picture.convertToFormat(QImage::Format_Grayscale8));
        painter.fillRect(face, QColor(255, 255, 255, 110));
    } else {
        painter.drawImage(face.topLeft(), m_picture);
    }
    if (hasFocus()) {
        painter.setPen(QPen(KeyLabelColour, 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(2, 2, -3, -3));
    }
}

} // namespace kdmtool
