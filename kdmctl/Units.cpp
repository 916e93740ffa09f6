#include "Units.h"

#include "devicelink/UnitAccess.h"

#include <algorithm>
#include <cstdio>

namespace kdmctl {

namespace {

bool accepted(const kdm::InterfaceInfo &interface, std::span<const kdm::UsbIdentity> identities)
{
    return interface.identity && std::find(identities.begin(), identities.end(), *interface.identity) != identities.end();
}

} // namespace

std::vector<ListedUnit> listUnits(kdm::Transport &transport, std::span<const kdm::UsbIdentity> identities)
{
    std::vector<ListedUnit> units;
    for (kdm::InterfaceInfo &interface : transport.enumerate()) {
        if (!accepted(interface, identities))
            continue;
        kdm::OpenResult opened = transport.open(interface.path);
        units.push_back({std::move(interface), opened.handle != nullptr, opened.error});
    }
    return units;
}


Selection selectUnits(kdm::Transport &transport, std::span<const kdm::UsbIdentity> identities,
                      const std::vector<std::string> &devices, bool all)
{
    const std::vector<ListedUnit> units = listUnits(transport, identities);
    auto cannotOpen = [](const ListedUnit &unit) {
        return Selection{{},
                         ExitCode::CannotOpen,
                         kdm::describeUnopenedUnit({unit.interface.path, *unit.interface.identity, unit.error})};
    };
    Selection selection;
    if (!devices.empty()) {
        for (const std::string &path : devices) {
            const auto found = std::find_if(units.begin(), units.end(),
                                            [&path](const ListedUnit &unit) { return unit.interface.path == path; });
            if (found == units.end())
                return {{}, ExitCode::NoUnit, "no unit at " + path + " (kdmctl list shows the units)"};
            // One of several that cannot be opened is that unit's result alone.
            if (!found->openable && devices.size() == 1)
                return cannotOpen(*found);
            if (std::find(selection.paths.begin(), selection.paths.end(), path) == selection.paths.end())
                selection.paths.push_back(path);
        }
        return selection;
    }
    for (const ListedUnit &unit : units) {
        // With --all a unit that cannot be opened is that unit's result, and stops no other.
        if (!unit.openable && !all)
            continue;
        selection.paths.push_back(unit.interface.path);
        if (!all)
            break;
    }
    if (selection.paths.empty()) {
        if (!units.empty())
            return cannotOpen(units.front());
        return {{}, ExitCode::NoUnit, "no unit found: connect the KDM-9 and switch it on"};
    }
    return selection;
}

std::vector<kdm::InterfaceInfo> OneInterface::enumerate()
{
    std::vector<kdm::InterfaceInfo> listed = m_transport.enumerate();
    listed.erase(std::remove_if(listed.begin(), listed.end(),
                                [this](const kdm::InterfaceInfo &interface) { return interface.path != m_path; }),
                 listed.end());
    return listed;
}

kdm::OpenResult OneInterface::open(const std::string &path)
{
    if (path != m_path)
        return {nullptr, "not the interface asked for"};
    return m_transport.open(path);
}

UnitLink::UnitLink(kdm::Transport &transport, const std::string &path, std::span<const kdm::UsbIdentity> identities)
    : m_transport(transport, path), m_link(m_transport, identities)
{
    m_link.LocateDevice();
}

std::string UnitLink::whyNotOpened() const
{
    const std::vector<kdm::DeviceLink::UnopenedUnit> &unopened = m_link.unopenedUnits();
    if (unopened.empty())
        return "the unit is gone";
    return kdm::describeUnopenedUnit(unopened.front());
}

} // namespace kdmctl
