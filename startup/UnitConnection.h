// A windowed program's one link, on the run's transport, with its
// diagnostics going to the logging category kdm.link.
#pragma once

#include "UnitSystem.h"

#include "devicelink/DeviceLink.h"

#include <memory>
#include <span>

namespace kdm::startup {

class UnitConnection {
public:
    explicit UnitConnection(std::span<const UsbIdentity> identities);
    ~UnitConnection(); // the link goes first, then the transport

    DeviceLink &link() { return *m_link; }
    sim::Simulator *simulator() { return m_system.simulator(); }

private:
    UnitSystem m_system;
    std::unique_ptr<DeviceLink> m_link;
};

} // namespace kdm::startup
