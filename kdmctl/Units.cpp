#include "Units.h"

#include "devicelink/UnitAccess.h"

#include <algorithm>

namespace kdmctl {

namespace {

kdm::DeviceLink::UnopenedUnit unopened(const kdm::FoundUnit &unit)
{
    return {unit.interface.path, unit.interface.identity.value_or(kdm::UsbIdentity{}), unit.error};
}

} // namespace

Selection selectUnits(kdm::Transport &transport, std::span<const kdm::UsbIdentity> identities,
                      const std::vector<std::string> &devices, bool all)
{
    // Without --device or --all only the first unit that opens is wanted:
    // the ones after it are not opened.
    std::vector<kdm::FoundUnit> found = kdm::findUnits(transport, {identities, devices.empty() && !all, devices, {}});
    auto cannotOpen = [](const kdm::FoundUnit &unit) {
        return Selection{{}, ExitCode::CannotOpen, kdm::describeUnopenedUnit(unopened(unit))};
    };
    const auto at = [](const std::string &path) {
        return [&path](const kdm::FoundUnit &unit) { return unit.interface.path == path; };
    };
    Selection selection;
    if (!devices.empty()) {
        for (const std::string &path : devices) {
            if (std::any_of(selection.units.begin(), selection.units.end(), at(path)))
                continue; // named twice
            const auto unit = std::find_if(found.begin(), found.end(), at(path));
            if (unit == found.end())
                return {{}, ExitCode::NoUnit, "no unit at " + path + " (kdmctl list shows the units)"};
            // One of several that cannot be opened is that unit's result alone.
            if (!unit->handle && devices.size() == 1)
                return cannotOpen(*unit);
            selection.units.push_back(std::move(*unit));
        }
        return selection;
    }
    for (kdm::FoundUnit &unit : found) {
        // With --all a unit that cannot be opened is that unit's result, and stops no other.
        if (!unit.handle && !all)
            continue;
        selection.units.push_back(std::move(unit));
        if (!all)
            break;
    }
    if (selection.units.empty()) {
        if (!found.empty())
            return cannotOpen(found.front());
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

UnitLink::UnitLink(kdm::Transport &transport, kdm::FoundUnit unit, std::span<const kdm::UsbIdentity> identities)
    : m_transport(transport, unit.interface.path), m_link(m_transport, identities), m_unopened(unopened(unit))
{
    // The search's open is the link's: the unit is opened once more, for reads, and no more.
    static_cast<void>(m_link.openFound(std::move(unit)));
}

std::string UnitLink::whyNotOpened() const
{
    return kdm::describeUnopenedUnit(m_unopened);
}

} // namespace kdmctl
