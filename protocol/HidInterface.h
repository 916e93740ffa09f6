// What the unit is known by as a USB HID interface: its identity and the
// lengths of its reports. The link, the transports and the simulated unit
// all speak of interfaces in these terms.
#pragma once

#include <compare>
#include <cstdint>

namespace kdm {

// Vendor and product ID of a HID interface. The version number is never compared.
struct UsbIdentity {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    friend constexpr auto operator<=>(const UsbIdentity &, const UsbIdentity &) = default;
};

// Report byte lengths as the unit's capabilities give them: the report ID byte
// is counted, so a unit with an 8-byte output report has an output length of 9.
struct ReportLengths {
    int input = 0;
    int output = 0;
    friend constexpr bool operator==(const ReportLengths &, const ReportLengths &) = default;
};

} // namespace kdm
