// The system's way for the processes that reach one interface to agree on
// who talks to it (InterfaceLock, in Transport.h): a lock on a device node on
// Linux (NodeLock), a named mutex on Windows (WindowsHold). A simulated unit
// whose flash file several programs use is shared the same way, through the
// lock on that file, so that it is held as a real unit is.
#pragma once

#include "Transport.h"

#include <memory>
#include <string>

namespace kdm {

// The system's lock for the file or device node at `path`; nothing is opened
// until it is first taken. One implementation per system, in kdm_system_hid.
std::unique_ptr<InterfaceLock> systemInterfaceLock(const std::string &path);

} // namespace kdm
