// A one-line status text box that can take a new text before every report of
// a flash stream, a thousand times a second, at almost no cost: it keeps the
// text it was given and repaints at most once a display frame, always with
// the latest text. It looks like a read-only text box.
#pragma once

#include <QFrame>
#include <QString>

class QTimer;

namespace kdm::ui {

class StatusLine : public QFrame {
    Q_OBJECT
public:
    explicit StatusLine(QWidget *parent = nullptr);

    QString text() const { return m_text; }
    // Takes the text at once; the box shows it at its next paint, which comes
    // within a display frame.
    void setText(const QString &text);

    QSize sizeHint() const override;

signals:
    // Every new text, whether or not it was painted.
    void textChanged(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QTimer *m_frame; // the next repaint, while one is due
};

} // namespace kdm::ui
