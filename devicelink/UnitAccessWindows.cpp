// Access to the unit on Windows: every user may open a HID device, so a
// refusal means another program has it open for itself, or the device is in
// trouble.
#include "UnitAccess.h"

namespace kdm {

const char *grantAccessAdvice()
{
    return "Windows refused to open the unit: close every other program that uses it, then unplug it and "
           "plug it in again. If that does not help, check in Device Manager that the unit is listed under "
           "Human Interface Devices without a warning sign.";
}

} // namespace kdm
