// The system's HID interfaces through the Windows HID class (hid.dll) and the
// Setup API. Each handle shares its interface with other programs through a
// WindowsHold (WindowsHold.h).
//
// The listing opens each interface for query only (no read or write access),
// which reads its identity and strings without disturbing it; open() too
// reads identity and report lengths that way before it opens the interface
// once for writing and once for reading. Both are overlapped: a write that
// the unit does not take within WriteTimeout, and a read that gets nothing
// within its time-out, are cancelled and awaited, so nothing blocks for
// longer and no report lands in a buffer after its read has returned. Paths
// and strings are UTF-8; error texts are the system's own messages.
#pragma once

#include "Transport.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace kdm {

class WindowsHidTransport final : public Transport {
public:
    // A unit that does not take an output report within this time has stopped
    // answering: the write gives up and says so.
    static constexpr std::chrono::milliseconds WriteTimeout{1000};

    std::vector<InterfaceInfo> enumerate() override;
    OpenResult open(const std::string &path) override;

    // What the listing tells of one interface: its identity and strings, read
    // through a query-only handle, as enumerate() reads them; nullopt when
    // not even that handle opens (the interface has gone).
    static std::optional<InterfaceInfo> describe(const std::string &path);
    // Where the interface's USB device is plugged in: the system's location
    // path of the nearest device above it that has a USB one, such as
    // "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(3)"; the same for every unit
    // in that port. Empty when the system does not tell.
    static std::string usbPort(const std::string &path);
};

// The device interface class of every HID interface (HidD_GetHidGuid), as
// the 16 bytes of its GUID: for a filter of device-change notifications.
std::array<std::uint8_t, 16> hidInterfaceClass();

} // namespace kdm
