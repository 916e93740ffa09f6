/*
 * Picks advice for an open failure by matching fragments of the system's error text, then joins it
 * with the unit's path, identity and reason into one message.
 */
#include "UnitAccess.h"

namespace kdm {

AccessFix accessFix(const std::string &error)
{
    // The first letter is left off so either case matches, as "Permission denied" through
    // "ermission"; a permission match wins over "busy".
    if (error.find("ermission") != std::string::npos || error.find("ccess") != std::string::npos)
        return AccessFix::GrantAccess;
    if (error.find("busy") != std::string::npos)
        return AccessFix::EndOtherProgram;
    return AccessFix::Replug;
}

std::string accessAdvice(const std::string &error)
{
    switch (accessFix(error)) {
    case AccessFix::GrantAccess:
        return grantAccessAdvice();
    case AccessFix::EndOtherProgram:
        return "Another program holds the unit: end it and try again.";
    case AccessFix::Replug:
        break;
    }
    return "Unplug the unit and plug it in again.";
}

std::string describeUnopenedUnit(const DeviceLink::UnopenedUnit &unit)
{
    return unit.path + " (" + identityText(unit.identity) + ") cannot be opened: " + unit.error + ". " + accessAdvice(unit.error);
}

} // namespace kdm
