// What to tell the user about a unit that is plugged in but cannot be opened:
// the node, its identity, the system's reason, and what to do about it.
#pragma once

#include "DeviceLink.h"

#include <string>

namespace kdm {

// What fixes the system's reason for not opening a unit.
enum class AccessFix {
    InstallRule,     // a permission: the udev rule, or the group plugdev without a local seat
    EndOtherProgram, // busy: another program holds it
    Replug,          // anything else
};
AccessFix accessFix(const std::string &error);

// The fix in English: the udev rule (with the commands that install it) for a
// permission, the group plugdev where no local seat gives access, or another
// program for a busy unit.
std::string accessAdvice(const std::string &error);

// "/dev/hidraw3 (17a7:0002) cannot be opened: Permission denied." and the advice.
std::string describeUnopenedUnit(const DeviceLink::UnopenedUnit &unit);

} // namespace kdm
