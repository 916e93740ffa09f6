// A sequence host without a window: pauses sleep on the calling thread, texts
// and progress go to callbacks, and a stop is asked for with requestStop()
// (from any thread, or from a signal handler through an atomic flag).
// kdmctl runs each unit's sequences on it; tests replace the sleep.
#pragma once

#include "SequenceHost.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

namespace kdm::sequence {

class DirectHost : public SequenceHost {
public:
    // `stopFlag`, when given, is read as a second stop request (a flag that a
    // signal handler sets); it must outlive the host. A pause lasts `tick`
    // a tick: the main window's Timer1 period, or the capture window's.
    explicit DirectHost(const std::atomic<bool> *stopFlag = nullptr,
                        std::chrono::milliseconds tick = std::chrono::milliseconds(TickMilliseconds))
        : m_stopFlag(stopFlag), m_tick(tick)
    {
    }

    std::function<void(std::string_view)> onStatus;
    std::function<void(std::string_view)> onVerdict;
    std::function<void(const Progress &)> onProgress;
    // Runs at every pause and processEvents: the caller's own events.
    std::function<void()> onEvents;
    // Waits out one pause; by default the calling thread sleeps ticks x tick.
    std::function<void(std::chrono::milliseconds)> sleep;
    // Told when a flash write begins and ends (a sleep inhibitor).
    std::function<void(bool)> onWritingFlash;

    void requestStop() { m_stop = true; }

    bool pause(int ticks) override;
    void processEvents() override;
    bool cancelled() const override;
    void setStatus(std::string_view text) override;
    void setVerdict(std::string_view text) override;
    void setProgress(const Progress &progress) override;
    void writingFlash(bool writing) override
    {
        if (onWritingFlash)
            onWritingFlash(writing);
    }

private:
    const std::atomic<bool> *m_stopFlag;
    std::chrono::milliseconds m_tick;
    std::atomic<bool> m_stop{false};
};

} // namespace kdm::sequence
