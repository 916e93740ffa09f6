/*
 * Turns an operation's end into a held-elsewhere error once the link's refused-send count has
 * moved, unless it stopped with an interruption.
 */
#include "RefusalGuard.h"

namespace kdm {

std::optional<sequence::Error> refusedExchanges(const DeviceLink &link, std::uint64_t refusedBefore,
                                                const sequence::Error *failed)
{
    if (link.sendsRefusedElsewhere() == refusedBefore ||
        (failed && failed->kind == sequence::ErrorKind::Interrupted))
        return std::nullopt;
    // The pid is 0 when no other process is recorded.
    sequence::Error held = sequence::heldElsewhere(link.heldElsewhere().value_or(OtherProcess{}).pid);
    if (failed)
        held.subject = failed->subject; // what it was about, still
    return held;
}

} // namespace kdm
