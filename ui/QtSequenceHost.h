// A sequence's host on Qt controls: the status and verdict lines (one
// control may serve as both), an optional progress bar, the main window's
// tick timer for pauses, and the event loop of the user-interface thread.
#pragma once

#include "sequence/SequenceHost.h"

#include <QPointer>

#include <chrono>

class QLineEdit;
class QWidget;

namespace kdm::ui {

class TickTimer;

class QtSequenceHost final : public sequence::SequenceHost {
public:
    // `progressBar` is resized in width only, to 5000 twips at the end of a
    // write stream; null when the window has none. A control deleted while
    // the sequence runs is left alone from then on.
    QtSequenceHost(TickTimer &ticks, QLineEdit *statusLine, QLineEdit *verdictLine, QWidget *progressBar = nullptr);
    ~QtSequenceHost() override;
    QtSequenceHost(const QtSequenceHost &) = delete;
    QtSequenceHost &operator=(const QtSequenceHost &) = delete;

    void setStatus(std::string_view text) override;
    void setVerdict(std::string_view text) override;
    void setProgress(const sequence::Progress &progress) override;
    bool pause(int ticks) override;
    void processEvents() override;
    bool cancelled() const override { return false; }

private:
    // The stream processes events before every data report, up to a thousand
    // times a second; repainting the controls each time would cost far more
    // than the report. Their texts change every time, but they are repainted
    // once a display frame, and always in a pause and at the end.
    static constexpr std::chrono::milliseconds FrameInterval{16};
    void setRepainting(bool on);

    TickTimer &m_ticks;
    QPointer<QLineEdit> m_statusLine;
    QPointer<QLineEdit> m_verdictLine;
    QPointer<QWidget> m_progressBar;
    std::chrono::steady_clock::time_point m_lastFrame{};
};

} // namespace kdm::ui
