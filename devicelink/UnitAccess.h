// What to tell the user about a unit that is plugged in but cannot be opened:
// the node, its identity, the system's reason, and what to do about it.
#pragma once

#include "DeviceLink.h"

#include <string>

namespace kdm {

// What fixes the system's reason for not opening a unit.
enum class AccessFix {
    GrantAccess,     // a permission: Linux's udev rule or the group plugdev; Windows' refusal
    EndOtherProgram, // busy: another program holds it
    Replug,          // anything else
};
AccessFix accessFix(const std::string &error);

// The fix in English: for a permission, the system's way to grant it
// (grantAccessAdvice()), another program for a busy unit, else a re-plug.
std::string accessAdvice(const std::string &error);

// How this system grants a user access to the unit, in English. Linux: the
// udev rule with the commands that install it, and the group plugdev where no
// local seat gives access. Windows: no rule is needed; another program that
// has the unit open, or the device's state in Device Manager.
const char *grantAccessAdvice();

// "/dev/hidraw3 (17a7:0002) cannot be opened: Permission denied." and the advice.
std::string describeUnopenedUnit(const DeviceLink::UnopenedUnit &unit);

} // namespace kdm
