// An operation whose commands another program refused reached the unit only
// in part: its outcome says so, whatever it made of the zeros it read
// instead. A stop at a safe point is still told as such.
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
    return sequence::heldElsewhere(other->pid);
}

} // namespace kdm::operations
