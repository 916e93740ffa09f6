// A sequence's host on Qt controls, for a sequence run on the user-interface
// thread: its status and verdict lines (one control may serve as both), an
// optional progress bar, a window's tick timer for pauses (the main window's,
// or the capture window's own), and the thread's event loop.
#pragma once

#include "sequence/SequenceHost.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace kdm::ui {

class TickTimer;

class QtSequenceHost final : public sequence::SequenceHost {
public:
    // Where a text goes; empty for nowhere.
    using TextLine = std::function<void(const QString &)>;
    // A text line on a control with setText(); left alone once the control is deleted.
    template <typename Control> static TextLine lineOf(Control *control)
    {
        return [control = QPointer<Control>(control)](const QString &text) {
            if (control)
                control->setText(text);
        };
    }

    // `progressBar` is resized in width only, up to 5000 twips for a whole
    // flash write stream, as the stream's own step says; null when the window
    // has none. `stopRequested` tells
    // cancelled(); by default nothing ever asks the sequence to stop.
    QtSequenceHost(TickTimer &ticks, TextLine status, TextLine verdict, QWidget *progressBar = nullptr,
                   std::function<bool()> stopRequested = {});
    QtSequenceHost(const QtSequenceHost &) = delete;
    QtSequenceHost &operator=(const QtSequenceHost &) = delete;

    void setStatus(std::string_view text) override;
    void setVerdict(std::string_view text) override;
    void setProgress(const sequence::Progress &progress) override;
    bool pause(int ticks) override;
    void processEvents() override;
    bool cancelled() const override { return m_stopRequested && m_stopRequested(); }
    void writingFlash(bool writing) override
    {
        if (onWritingFlash)
            onWritingFlash(writing);
    }

    // Told when a flash write begins and ends (the program's sleep inhibitor).
    std::function<void(bool)> onWritingFlash;

private:
    QPointer<TickTimer> m_ticks; // a pause on a timer that went says stop at once
    TextLine m_status;
    TextLine m_verdict;
    QPointer<QWidget> m_progressBar;
    std::function<bool()> m_stopRequested;
};

} // namespace kdm::ui
