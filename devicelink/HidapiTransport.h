// The system's HID interfaces through hidapi (hidraw backend on Linux).
//
// Identities, product and serial strings come from the enumeration, which
// opens nothing; report lengths from the interface's report descriptor, read from sysfs on Linux. When no descriptor
// can be read the lengths fall back to those every KDM-9 has (9 out, 65 in):
// writes are padded to the fallback output length, and reads take whatever
// length the report actually has.
#pragma once

#include "Transport.h"

namespace kdm {

class HidapiTransport final : public Transport {
public:
    HidapiTransport();           // initialises hidapi
    ~HidapiTransport() override; // releases hidapi; every handle must be gone by then

    std::vector<InterfaceInfo> enumerate() override;
    OpenResult open(const std::string &path) override;
};

} // namespace kdm
