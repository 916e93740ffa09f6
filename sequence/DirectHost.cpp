/*
 * Serves a sequence on the caller's own thread: each pause sleeps, runs the caller's events and
 * then says whether to go on, and each text or progress call goes to its callback, or nowhere when
 * none is set.
 */
#include "DirectHost.h"

#include <thread>

namespace kdm::sequence {

bool DirectHost::pause(int ticks)
{
    // With the default 10 ms tick, pause(5) waits 50 ms.
    const std::chrono::milliseconds duration = m_tick * ticks;
    if (sleep)
        sleep(duration);
    else
        std::this_thread::sleep_for(duration);
    processEvents();
    return !cancelled();
}

void DirectHost::processEvents()
{
    if (onEvents)
        onEvents();
}

bool DirectHost::cancelled() const
{
    // A stop from requestStop() and one from the outside flag count alike; the flag is read only
    // when one was given.
    return m_stop || (m_stopFlag && m_stopFlag->load());
}

void DirectHost::setStatus(std::string_view text)
{
    if (onStatus)
        onStatus(text);
}

void DirectHost::setVerdict(std::string_view text)
{
    if (onVerdict)
        onVerdict(text);
}

void DirectHost::setProgress(const Progress &progress)
{
    if (onProgress)
        onProgress(progress);
}

} // namespace kdm::sequence
