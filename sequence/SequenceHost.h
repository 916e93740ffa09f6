// What a long sequence with the unit needs from whoever runs it: a window on
// the user-interface thread, kdmctl's thread for one unit, or a test.
//
// A sequence runs to its end on the caller's thread. It pauses by ticks, lets
// the caller's events run at the points it names, shows status and verdict
// texts and reports progress; it learns that it should stop from the host and
// stops at its next safe point (never inside a flash data stream).
#pragma once

#include "Progress.h"

#include <cstdint>
#include <string_view>

namespace kdm::sequence {

class SequenceHost {
public:
    // A tick of the main window's Timer1: pauses are counted in them.
    static constexpr int TickMilliseconds = 10;

    virtual ~SequenceHost() = default;

    // Waits `ticks` ticks while the caller's events go on. Returns false once
    // the run has been asked to stop (it waited all the same).
    [[nodiscard]] virtual bool pause(int ticks) = 0;

    // Lets the caller's pending events run once, without waiting. Handlers of
    // other windows may run inside it.
    virtual void processEvents() = 0;

    // True once the run has been asked to stop: its window closed, the
    // program ending, an interrupt signal.
    virtual bool cancelled() const = 0;

    // Texts are UTF-8; each replaces the previous one on its line. The status
    // line shows the steps, the verdict line the outcome.
    virtual void setStatus(std::string_view text) = 0;
    virtual void setVerdict(std::string_view text) = 0;

    virtual void setProgress(const Progress &progress) = 0;

    // A flash write begins (true: the first erase is next) or has reached
    // its verdict (false). The host keeps the machine awake in between.
    virtual void writingFlash(bool writing) { static_cast<void>(writing); }
};

} // namespace kdm::sequence
