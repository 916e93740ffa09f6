/*
 * Keeps the newest text and repaints at most once a frame. setText stores the text, signals it,
 * and starts a single-shot 16 ms timer unless one is already running. The timer's timeout calls
 * update(), and paintEvent draws whatever text is current by then.
 */
#include "StatusLine.h"

#include <QPainter>
#include <QTimer>

namespace kdm::ui {

namespace {

// About one frame of a 60 Hz display.
constexpr int FrameMilliseconds = 16;
constexpr int TextMargin = 3;

} // namespace

StatusLine::StatusLine(QWidget *parent) : QFrame(parent), m_frame(new QTimer(this))
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::NoFocus);
    m_frame->setSingleShot(true);
    m_frame->setInterval(FrameMilliseconds);
    connect(m_frame, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void StatusLine::setText(const QString &text)
{
    // An unchanged text neither signals nor schedules a paint.
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged(m_text);
    // A running timer means a paint is already due; restarting it would push the paint back, and
    // texts arriving faster than a frame would never be shown.
    if (!m_frame->isActive())
        m_frame->start();
}

QSize StatusLine::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Margin and frame are counted on both sides in each direction.
    return {metrics.horizontalAdvance(m_text) + 2 * (TextMargin + frameWidth()),
            metrics.height() + 2 * (TextMargin + frameWidth())};
}

void StatusLine::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    // The margin is horizontal only; the text is centred vertically.
    const QRect area = contentsRect().adjusted(TextMargin, 0, -TextMargin, 0);
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_text);
}

} // namespace kdm::ui
