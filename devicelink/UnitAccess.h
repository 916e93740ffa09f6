// What to tell the user about a unit that is plugged in but cannot be opened:
// the node, its identity, the system's reason, and what to do about it.
#pragma once

#include "DeviceLink.h"

#include <string>

namespace kdm {

// The fix for the system's reason: the udev rule (with the commands that
// install it) for a permission, the group plugdev where no local seat gives
// access, or another program for a busy unit.
std::string accessAdvice(const std::string &error);

// "/dev/hidraw3 (17a7:0002) cannot be opened: Permission denied." and the advice.
std::string describeUnopenedUnit(const DeviceLink::UnopenedUnit &unit);

} // namespace kdm
