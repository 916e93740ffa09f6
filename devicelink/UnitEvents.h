// Units that come and go, as the system tells of them: for a program that
// waits for units (a service station) rather than looking for them now and
// then. Each interface is told once as it arrives, with what the system
// knows of it before anyone opens it, and once as it leaves.
#pragma once

#include "Transport.h"

#include <chrono>
#include <optional>
#include <string>

namespace kdm {

struct UnitEvent {
    enum class Kind { Arrived, Left };
    Kind kind = Kind::Arrived;
    // Arrived: as Transport::enumerate lists it. Left: the path at least.
    InterfaceInfo interface;
    // Where it is plugged in: the USB port path ("1-1.4"), the same for
    // every unit plugged into that port; empty when the system does not tell.
    std::string port;
};

class UnitEvents {
public:
    virtual ~UnitEvents() = default;
    // The next event, waiting at most `timeout` for one; nullopt when none
    // came. The interfaces present when watching began come first, as
    // arrivals. An event may repeat what an earlier one said (an arrival of
    // an interface already there); whoever watches takes it as news once.
    virtual std::optional<UnitEvent> next(std::chrono::milliseconds timeout) = 0;
};

} // namespace kdm
