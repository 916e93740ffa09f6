/*
 * Lets a sequence on the user-interface thread report through Qt controls: texts go to optional
 * callbacks, flash write progress becomes a bar width, pauses run on a tick timer, and
 * cancellation comes from a caller's predicate.
 */
#include "QtSequenceHost.h"

#include "Logging.h"
#include "TickTimer.h"
#include "Twips.h"

#include <QCoreApplication>

namespace kdm::ui {

namespace {

// The bar's full width, which twips() turns into pixels.
constexpr std::uint64_t ProgressBarTwips = 5000;

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

QtSequenceHost::QtSequenceHost(TickTimer &ticks, TextLine status, TextLine verdict, QWidget *progressBar,
                               std::function<bool()> stopRequested)
    : m_ticks(&ticks), m_status(std::move(status)), m_verdict(std::move(verdict)), m_progressBar(progressBar),
      m_stopRequested(std::move(stopRequested))
{
}

void QtSequenceHost::setStatus(std::string_view text)
{
    if (m_status)
        m_status(fromUtf8(text));
}

void QtSequenceHost::setVerdict(std::string_view text)
{
    const QString verdict = fromUtf8(text);
    // The verdict is logged even when there is no verdict line.
    qCDebug(flashLog).noquote() << verdict;
    if (m_verdict)
        m_verdict(verdict);
}

void QtSequenceHost::setProgress(const sequence::Progress &progress)
{
    if (!m_progressBar || progress.step != sequence::Progress::Step::Write || progress.total == 0)
        return;
    // Only the write step moves the bar. For example, 250 of 1000 done gives 1250 twips; the
    // product is computed in 64 bits, so large byte counts do not overflow.
    const int width = twips(static_cast<int>(ProgressBarTwips * progress.done / progress.total));
    // Most steps of a long stream move the bar by less than a pixel.
    if (width != m_progressBar->width())
        m_progressBar->resize(width, m_progressBar->height());
}

bool QtSequenceHost::pause(int ticks)
{
    // Returns false when the timer has gone or its pause failed; otherwise false when a stop was
    // asked for during the wait.
    if (!m_ticks || !m_ticks->pause(ticks))
        return false;
    return !cancelled();
}

void QtSequenceHost::processEvents()
{
    QCoreApplication::processEvents();
}

} // namespace kdm::ui
