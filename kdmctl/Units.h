// Which units a command works on, and a link of its own for each.
#pragma once

#include "ExitCodes.h"

#include "devicelink/DeviceLink.h"
#include "devicelink/DeviceSearch.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kdmctl {

// The units a command works on, from one search: the paths given with
// --device, every unit with --all, or the first one the system lists that
// can be opened. Each comes opened once, with its path, identity, product and
// serial as the system listed them, or with why it could not be opened; no
// other unit is opened. With --all or several --device, units that cannot be
// opened are selected too: each is reported on its own and stops no other.
struct Selection {
    std::vector<kdm::FoundUnit> units;
    ExitCode failure = ExitCode::Success; // when no unit could be chosen
    std::string message;                  // then why, and what to do
};
Selection selectUnits(kdm::Transport &transport, std::span<const kdm::UsbIdentity> identities,
                      const std::vector<std::string> &devices, bool all);

// The system's interfaces narrowed to one path: a link over it finds that
// unit or none when it searches again (the unit was pulled out and back).
class OneInterface final : public kdm::Transport {
public:
    OneInterface(kdm::Transport &transport, std::string path) : m_transport(transport), m_path(std::move(path)) {}
    std::vector<kdm::InterfaceInfo> enumerate() override;
    kdm::OpenResult open(const std::string &path) override;

private:
    kdm::Transport &m_transport;
    std::string m_path;
};

// One unit's link over the unit a search found: the transport narrowed to its
// path and the link, which has taken the unit when opened() is true.
class UnitLink {
public:
    UnitLink(kdm::Transport &transport, kdm::FoundUnit unit, std::span<const kdm::UsbIdentity> identities);
    kdm::DeviceLink &link() { return m_link; }
    bool opened() const { return m_link.UnitFound() == -1; }
    // Why it was not opened, with what to do, in a sentence.
    std::string whyNotOpened() const;

private:
    OneInterface m_transport;
    kdm::DeviceLink m_link;
    kdm::DeviceLink::UnopenedUnit m_unopened; // when the search could not open it
};

using kdm::identityText;

} // namespace kdmctl
