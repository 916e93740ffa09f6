// An operation whose commands another program refused reached the unit only
// in part: its outcome says so, whatever it made of the zeros it read
// instead, still naming the file it was about. A stop at a safe point is
// still told as such: it was asked for, and the user knows why it ended.
#pragma once

#include "devicelink/DeviceLink.h"
#include "sequence/Outcome.h"

namespace kdm::operations {

template <typename T>
sequence::Outcome<T> unlessRefused(const RefusalWatch &refusals, sequence::Outcome<T> outcome)
{
    const std::optional<OtherProcess> other = refusals.refused();
    if (!other || outcome.failedWith(sequence::ErrorKind::Interrupted))
        return outcome;
    sequence::Error held = sequence::heldElsewhere(other->pid);
    if (!outcome.ok())
        held.subject = outcome.error().subject; // what it was about, still
    return held;
}

} // namespace kdm::operations
