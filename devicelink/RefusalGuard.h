// Sends that another program's hold refused never reached the unit. An
// operation that had any refused reached the unit only in part: its outcome
// says the unit was held, whatever it made of the zeros it read instead,
// still saying what it was about. A stop at a safe point is still told as
// such: it was asked for, and the user knows why it ended.
#pragma once

#include "DeviceLink.h"

#include "sequence/Outcome.h"

#include <cstdint>
#include <optional>
#include <type_traits>

namespace kdm {

// The error an operation's end becomes when sends were refused since the
// link's count stood at `refusedBefore`; nullopt when none were, or when it
// `failed` with a stop. `failed` is its error, or null when it succeeded.
std::optional<sequence::Error> refusedExchanges(const DeviceLink &link, std::uint64_t refusedBefore,
                                                const sequence::Error *failed);

// Runs `exchanges` (a callable that talks to the unit through `link` and
// returns a sequence::Outcome) and judges every way it ends by the rule above.
template <typename Exchanges>
auto guardedExchanges(const DeviceLink &link, Exchanges &&exchanges) -> std::invoke_result_t<Exchanges &>
{
    const std::uint64_t refusedBefore = link.sendsRefusedElsewhere();
    std::invoke_result_t<Exchanges &> outcome = exchanges();
    if (std::optional<sequence::Error> held =
            refusedExchanges(link, refusedBefore, outcome.ok() ? nullptr : &outcome.error()))
        return std::move(*held);
    return outcome;
}

} // namespace kdm
