#include "QtSequenceHost.h"

#include "Logging.h"
#include "TickTimer.h"
#include "Twips.h"

#include <QCoreApplication>
#include <QLineEdit>

namespace kdm::ui {

namespace {

constexpr std::uint64_t ProgressBarTwips = 5000;

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

QtSequenceHost::QtSequenceHost(TickTimer &ticks, QLineEdit *statusLine, QLineEdit *verdictLine,
                                   QWidget *progressBar)
    : m_ticks(ticks), m_statusLine(statusLine), m_verdictLine(verdictLine), m_progressBar(progressBar)
{
}

QtSequenceHost::~QtSequenceHost()
{
    setRepainting(true);
}

void QtSequenceHost::setStatus(std::string_view text)
{
    if (m_statusLine)
        m_statusLine->setText(fromUtf8(text));
}

void QtSequenceHost::setVerdict(std::string_view text)
{
    const QString verdict = fromUtf8(text);
    qCDebug(flashLog).noquote() << verdict;
    if (m_verdictLine)
        m_verdictLine->setText(verdict);
}

void QtSequenceHost::setProgress(const sequence::Progress &progress)
{
    if (!m_progressBar || progress.step != sequence::Progress::Step::Write || progress.total == 0)
        return;
    const auto widthTwips = static_cast<int>(ProgressBarTwips * progress.done / progress.total);
    m_progressBar->resize(twips(widthTwips), m_progressBar->height());
}

bool QtSequenceHost::pause(int ticks)
{
    setRepainting(true);
    m_ticks.pause(ticks);
    return !cancelled();
}

void QtSequenceHost::processEvents()
{
    const auto now = std::chrono::steady_clock::now();
    const bool frameDue = now - m_lastFrame >= FrameInterval;
    if (frameDue)
        m_lastFrame = now;
    setRepainting(frameDue);
    QCoreApplication::processEvents();
}

void QtSequenceHost::setRepainting(bool on)
{
    for (QWidget *control :
         {static_cast<QWidget *>(m_statusLine), static_cast<QWidget *>(m_verdictLine), m_progressBar.data()})
        if (control && control->updatesEnabled() != on)
            control->setUpdatesEnabled(on);
}

} // namespace kdm::ui
