// The device link on the transport chosen once per run: with KDM9_SIMULATOR=1
// the simulated unit (configured by the KDM9_SIM_* variables), otherwise the
// system's HID devices. Only the programs' main() functions make one; below
// them nothing knows which transport it runs on.
#pragma once

#include "devicelink/DeviceLink.h"

#include <memory>
#include <span>

namespace kdm::sim {
class Simulator;
}

namespace kdm::startup {

class UnitConnection {
public:
    explicit UnitConnection(std::span<const UsbIdentity> identities);
    ~UnitConnection(); // the link goes first, then the transport (the simulated flash is written back)

    DeviceLink &link() { return *m_link; }
    sim::Simulator *simulator() { return m_simulator.get(); } // null on real hardware

private:
    std::unique_ptr<sim::Simulator> m_simulator;
    std::unique_ptr<Transport> m_hidTransport;
    std::unique_ptr<DeviceLink> m_link;
};

} // namespace kdm::startup
