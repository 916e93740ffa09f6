/*
 * Paints the update tool's two window backgrounds into pixmaps of exactly the requested size: a
 * dark metal front panel with buttons, an LED and a stroked model name, and a green circuit board
 * with traces and chips. Both share the same white fade towards the left. On the front panel the
 * fade is drawn before the name, so the name stays unfaded. frontPanelLogoArea places that name,
 * and both it and the panel scale with the size given.
 */
#include "Backgrounds.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

namespace kdmupdate {

namespace {

// White over the left part, thinning out to nothing at the right edge.
void fadeToWhiteTowardsLeft(QPainter &painter, QSize size)
{
    // The gradient runs across the full width: opaque white at x=0, still alpha 230 of 255 at 45 %
    // of the width, and transparent at the right edge.
    QLinearGradient fade(0, 0, size.width(), 0);
    fade.setColorAt(0.0, QColor(255, 255, 255, 255));
    fade.setColorAt(0.45, QColor(255, 255, 255, 230));
    fade.setColorAt(1.0, QColor(255, 255, 255, 0));
    painter.fillRect(QRect(QPoint(0, 0), size), fade);
}

} // namespace

QRect frontPanelLogoArea(QSize size)
{
    // Fractions of the size, so the area scales with the window: for 400×200 it is x=252, y=88,
    // 140 wide and 64 high.
    return QRectF(size.width() * 0.63, size.height() * 0.44, size.width() * 0.35, size.height() * 0.32).toRect();
}

QPixmap frontPanelBackground(QSize size)
{
    QPixmap picture(size);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient metal(0, 0, 0, size.height());
    metal.setColorAt(0, QColor(70, 72, 78));
    metal.setColorAt(0.5, QColor(40, 41, 46));
    metal.setColorAt(1, QColor(25, 25, 28));
    painter.fillRect(picture.rect(), metal);

    // The model name where no control covers it, a power LED between the
    // window's buttons, and the panel's buttons along its lower edge.
    const int unit = size.height() / 12;
    painter.setPen(Qt::NoPen);
    // Eight buttons, each 2.4 units wide, placed every 3.2 units from 45 % of the width; with a
    // height of 240 a unit is 20 pixels, giving a 48×12 button every 64 pixels.
    for (int i = 0; i < 8; ++i) {
        painter.setBrush(QColor(150, 152, 160));
        painter.drawRoundedRect(
            QRectF(size.width() * 0.45 + i * unit * 3.2, size.height() * 0.92, unit * 2.4, unit * 0.6), unit * 0.2,
            unit * 0.2);
    }
    painter.setBrush(QColor(80, 230, 90));
    painter.drawEllipse(QPointF(size.width() * 0.66, size.height() * 0.83), unit * 0.5, unit * 0.5);
    // The fade comes after the buttons and LED, so they fade with the metal, and before the name,
    // so the name does not.
    fadeToWhiteTowardsLeft(painter, size);

    // The name stands out of the fade: light letters, dark edges.
    const QRect logo = frontPanelLogoArea(size);
    QFont font = painter.font();
    font.setBold(true);
    // The letters take three quarters of the logo area's height, e.g. 48 pixels for a 64-pixel
    // area.
    font.setPixelSize(logo.height() * 3 / 4);
    const QString name = QStringLiteral("KDM-9");
    const QFontMetricsF metrics(font);
    QPainterPath letters;
    // Centres the text: it starts half its advance left of the area's centre, and the baseline
    // sits half of ascent minus descent below the centre, which puts the letters' vertical middle
    // on it.
    letters.addText(logo.center().x() - metrics.horizontalAdvance(name) / 2,
                    logo.center().y() + (metrics.ascent() - metrics.descent()) / 2, font, name);
    painter.setPen(QPen(QColor(30, 30, 34), 2));
    painter.setBrush(QColor(225, 225, 230));
    painter.drawPath(letters);
    return picture;
}

QPixmap circuitBoardBackground(QSize size)
{
    QPixmap picture(size);
    QPainter painter(&picture);
    painter.fillRect(picture.rect(), QColor(20, 95, 45));

    // Traces and chips in a fixed pattern, the same on every start.
    QRandomGenerator layout(9);
    painter.setPen(QPen(QColor(190, 160, 70), 1.5));
    for (int i = 0; i < 40; ++i) {
        // The order of the bounded calls fixes the picture: each trace takes y, x and length in
        // turn, and the chips draw only after all 40 traces, so adding or moving a call shifts
        // every later position.
        const int y = layout.bounded(size.height());
        const int x = layout.bounded(size.width());
        const int length = 20 + layout.bounded(size.width() / 3);
        painter.drawLine(x, y, x + length, y);
        // Each trace ends in a 10-pixel diagonal, turning down for odd i and up for even i.
        painter.drawLine(x + length, y, x + length + 10, y + (i % 2 ? 10 : -10));
    }
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 8; ++i) {
        const QRect chip(layout.bounded(size.width()), layout.bounded(size.height()), 30 + layout.bounded(40),
                         16 + layout.bounded(20));
        painter.setBrush(QColor(25, 25, 28));
        painter.drawRect(chip);
        painter.setBrush(QColor(200, 200, 200));
        // Pins go every 6 pixels along the top and bottom edges, starting 3 in; a 30-wide chip at
        // x=0 has right()=29, so it gets pins at 3, 9, 15 and 21 on each side.
        for (int pin = chip.left() + 3; pin < chip.right() - 2; pin += 6) {
            painter.drawRect(pin, chip.top() - 3, 2, 3);
            painter.drawRect(pin, chip.bottom() + 1, 2, 3);
        }
    }
    fadeToWhiteTowardsLeft(painter, size);
    return picture;
}

} // namespace kdmupdate
