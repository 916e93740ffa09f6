// Access to the unit on Linux: the udev rule, or the group plugdev.
#include "UnitAccess.h"

namespace kdm {

const char *grantAccessAdvice()
{
    return "Install the udev rule that gives access to the unit (the package does; from the sources: "
           "sudo cmake --install build/default), then: sudo udevadm control --reload-rules && "
           "sudo udevadm trigger --subsystem-match=hidraw. Over SSH or without a local seat, join the "
           "group plugdev (sudo usermod -aG plugdev $USER) and log in again.";
}

} // namespace kdm
