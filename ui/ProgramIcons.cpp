/*
 * Draws each program icon with QPainter into a transparent image, with every position and width a
 * fraction of the icon's size so that one drawing serves every size. A VideoTool icon is the
 * unit's box, its screen and a sync pulse; an UpdateTool icon is a lower box with an arrow above
 * it. programIcon gathers every size of ProgramIconSizes into one QIcon, and presentProgram sets
 * that icon and the desktop entry name for the whole application.
 */
#include "ProgramIcons.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kdm::ui {

namespace {

// The unit's box: brushed dark metal, a lighter top edge, a power LED.
void drawUnit(QPainter &painter, const QRectF &box)
{
    // Top to bottom: lighter at the top edge, darkest at the bottom.
    QLinearGradient metal(box.topLeft(), box.bottomLeft());
    metal.setColorAt(0, QColor(70, 72, 78));
    metal.setColorAt(0.5, QColor(40, 41, 46));
    metal.setColorAt(1, QColor(25, 25, 28));
    // Outline width and corner radius follow the box height; a 256-pixel VideoTool box is 153.6
    // high, so its outline is about 6.1 and its corners about 18.4.
    painter.setPen(QPen(QColor(15, 15, 18), box.height() * 0.04));
    painter.setBrush(metal);
    painter.drawRoundedRect(box, box.height() * 0.12, box.height() * 0.12);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(80, 230, 90));
    const qreal led = box.height() * 0.09;
    // The LED sits 0.2 box heights in from the right and 0.22 up from the bottom, beside the
    // screen, which ends at 72% of the width.
    painter.drawEllipse(QPointF(box.right() - box.height() * 0.2, box.bottom() - box.height() * 0.22), led, led);
}

// The unit's screen, where each icon shows its program's work.
QRectF screenOf(const QRectF &box)
{
    // Inset 10% from the left and 18% from the top, 62% of the box each way, which leaves room on
    // the right for the LED.
    return QRectF(box.left() + box.width() * 0.1, box.top() + box.height() * 0.18, box.width() * 0.62,
                  box.height() * 0.62);
}

void drawScreen(QPainter &painter, const QRectF &screen)
{
    painter.setPen(QPen(QColor(10, 10, 12), screen.height() * 0.05));
    painter.setBrush(QColor(12, 40, 30));
    painter.drawRect(screen);
}

// A horizontal sync pulse: the timing the video tool adjusts.
void drawSyncPulse(QPainter &painter, const QRectF &screen)
{
    const QRectF trace =
        screen.adjusted(screen.width() * 0.08, screen.height() * 0.22, -screen.width() * 0.08, -screen.height() * 0.22);
    QPainterPath pulse;
    // High to 30% of the width, low until 62%, then high again to the right edge.
    pulse.moveTo(trace.left(), trace.top());
    pulse.lineTo(trace.left() + trace.width() * 0.3, trace.top());
    pulse.lineTo(trace.left() + trace.width() * 0.3, trace.bottom());
    pulse.lineTo(trace.left() + trace.width() * 0.62, trace.bottom());
    pulse.lineTo(trace.left() + trace.width() * 0.62, trace.top());
    pulse.lineTo(trace.right(), trace.top());
    painter.setBrush(Qt::NoBrush);
    // The width never drops below one pixel: at 16 pixels the screen is about 5.95 high, 0.12 of
    // that is about 0.71, so 1.0 is used; the square cap and miter join keep the corners sharp.
    painter.setPen(QPen(QColor(90, 255, 140), std::max<qreal>(1.0, screen.height() * 0.12), Qt::SolidLine,
                        Qt::SquareCap, Qt::MiterJoin));
    painter.drawPath(pulse);
}

// A red arrow pointing down into the unit: new firmware going in.
void drawArrowDown(QPainter &painter, const QRectF &area)
{
    // The shaft is a third of the width and the head, full width, starts 0.6 widths above the tip;
    // for a 256-pixel UpdateTool icon the area is 112.64 wide, so the head is about 67.6 high.
    const qreal shaft = area.width() / 3;
    const qreal headStart = area.bottom() - area.width() * 0.6;
    QPainterPath arrow;
    arrow.moveTo(area.center().x() - shaft / 2, area.top());
    arrow.lineTo(area.center().x() + shaft / 2, area.top());
    arrow.lineTo(area.center().x() + shaft / 2, headStart);
    arrow.lineTo(area.right(), headStart);
    arrow.lineTo(area.center().x(), area.bottom());
    arrow.lineTo(area.left(), headStart);
    arrow.lineTo(area.center().x() - shaft / 2, headStart);
    arrow.closeSubpath();
    const QColor red(0xD0, 0x10, 0x10);
    painter.setPen(QPen(red.darker(160), std::max<qreal>(1.0, area.width() * 0.06)));
    painter.setBrush(red);
    painter.drawPath(arrow);
}

} // namespace

QImage drawProgramIcon(ProgramIcon which, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    switch (which) {
    case ProgramIcon::VideoTool: {
        // A box 0.6 high that starts at 0.2 sits in the middle vertically.
        const QRectF box(s * 0.04, s * 0.2, s * 0.92, s * 0.6);
        drawUnit(painter, box);
        const QRectF screen = screenOf(box);
        drawScreen(painter, screen);
        drawSyncPulse(painter, screen);
        break;
    }
    case ProgramIcon::UpdateTool: {
        // The box starts lower, at 0.4; the arrow, from 0.03 to 0.53, runs into its top.
        const QRectF box(s * 0.04, s * 0.4, s * 0.92, s * 0.52);
        drawUnit(painter, box);
        drawScreen(painter, screenOf(box));
        drawArrowDown(painter, QRectF(s * 0.28, s * 0.03, s * 0.44, s * 0.5));
        break;
    }
    }
    return image;
}

QIcon programIcon(ProgramIcon which)
{
    QIcon icon;
    // One pixmap per size, so that QIcon takes the nearest drawn size rather than scaling a single
    // image.
    for (int size : ProgramIconSizes)
        icon.addPixmap(QPixmap::fromImage(drawProgramIcon(which, size)));
    return icon;
}

QString programIconName(ProgramIcon which)
{
    // Any value other than VideoTool gets the update tool's name.
    return which == ProgramIcon::VideoTool ? QStringLiteral("io.github.kdm9_tools.kdmtool")
                                           : QStringLiteral("io.github.kdm9_tools.kdmupdate");
}

void presentProgram(ProgramIcon which)
{
    QGuiApplication::setWindowIcon(programIcon(which));
    QGuiApplication::setDesktopFileName(programIconName(which));
}

} // namespace kdm::ui
