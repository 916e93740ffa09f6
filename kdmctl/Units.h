// Which units a command works on, and a link of its own for each.
#pragma once

#include "ExitCodes.h"

#include "devicelink/DeviceLink.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kdmctl {

// An interface with one of the unit's identities, and whether it opens.
struct ListedUnit {
    kdm::InterfaceInfo interface;
    bool openable = false;
    std::string error; // why it cannot be opened
};

// Every interface whose identity is one of `identities`, in the system's
// order, each opened once to see whether it can be.
std::vector<ListedUnit> listUnits(kdm::Transport &transport, std::span<const kdm::UsbIdentity> identities);

// The units a command works on: the paths given with --device, every unit
// with --all, or the first one the system lists that can be opened. With
// --all or several --device, units that cannot be opened are selected too:
// each is reported on its own and stops no other.
struct Selection {
    std::vector<std::string> paths;
    ExitCode failure = ExitCode::Success; // when no path could be chosen
    std::string message;                  // then why, and what to do
};
Selection selectUnits(kdm::Transport &transport, std::span<const kdm::UsbIdentity> identities,
                      const std::vector<std::string> &devices, bool all);

// The system's interfaces narrowed to one path: a link over it finds that
// unit or none.
class OneInterface final : public kdm::Transport {
public:
    OneInterface(kdm::Transport &transport, std::string path) : m_transport(transport), m_path(std::move(path)) {}
    std::vector<kdm::InterfaceInfo> enumerate() override;
    kdm::OpenResult open(const std::string &path) override;

private:
    kdm::Transport &m_transport;
    std::string m_path;
};

// One unit's link, opened: the transport narrowed to its path and the link
// over it, which has found the unit when opened() is true.
class UnitLink {
public:
    UnitLink(kdm::Transport &transport, const std::string &path, std::span<const kdm::UsbIdentity> identities);
    kdm::DeviceLink &link() { return m_link; }
    bool opened() const { return m_link.UnitFound() == -1; }
    // Why it was not opened, with what to do, in a sentence.
    std::string whyNotOpened() const;

private:
    OneInterface m_transport;
    kdm::DeviceLink m_link;
};

using kdm::identityText;

} // namespace kdmctl
