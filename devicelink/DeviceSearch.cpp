// The search for the unit (LocateDevice and what kdmctl lists and chooses
// from), apart from the link's exchanges.
#include "DeviceSearch.h"

#include "DeviceLink.h"

#include <algorithm>
#include <cstdio>

namespace kdm {

// Four hex digits each, a colon and the terminator fit in 16 bytes; vendor 0x1234 and product
// 0xabcd give "1234:abcd", and snprintf cuts the text short rather than overrunning if an id needs
// more digits.
std::string identityText(const UsbIdentity &identity)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04x:%04x", identity.vendorId, identity.productId);
    return text;
}

FoundUnit openUnit(Transport &transport, InterfaceInfo interface)
{
    // The interface is opened exactly once here; on failure the handle is null and the error
    // carries the transport's text.
    OpenResult opened = transport.open(interface.path);
    return {std::move(interface), std::move(opened.handle), std::move(opened.error)};
}

std::vector<FoundUnit> findUnits(Transport &transport, const UnitSearch &search)
{
    const auto diagnose = [&search](const std::string &text) {
        if (search.diagnostics)
            search.diagnostics(text);
    };
    std::vector<FoundUnit> found;
    for (InterfaceInfo &interface : transport.enumerate()) {
        // With a path list given, interfaces outside it are passed over without a diagnostic line.
        if (!search.paths.empty() &&
            std::find(search.paths.begin(), search.paths.end(), interface.path) == search.paths.end())
            continue;
        if (!interface.identity) {
            diagnose("skipped " + interface.path + ": the system gives no identity");
            continue;
        }
        const std::string named = interface.path + " (" + identityText(*interface.identity) + ")";
        if (std::find(search.identities.begin(), search.identities.end(), *interface.identity) ==
            search.identities.end()) {
            diagnose("skipped " + named + ": not an identity of the unit");
            continue;
        }
        // Failed opens are kept too, with a null handle, so that search() can report them as
        // unopened units.
        found.push_back(openUnit(transport, std::move(interface)));
        if (!found.back().handle) {
            diagnose("skipped " + named + ": cannot be opened for read/write: " + found.back().error);
            continue;
        }
        // With firstThatOpens only the last entry can hold a handle; every earlier one failed to
        // open.
        if (search.firstThatOpens)
            break;
    }
    return found;
}

std::int16_t DeviceLink::LocateDevice()
{
    // An open unit is kept, with its hold: a search would open it afresh.
    if (m_unitWriteHandle)
        return -1;
    // The result is 0 whenever this search opens nothing.
    m_unitFound = search() ? -1 : 0;
    return m_unitFound;
}

bool DeviceLink::search()
{
    // Cleared first, so the list names only this search's failures.
    m_unopenedUnits.clear();
    std::vector<FoundUnit> found =
        findUnits(m_transport, {m_identities, true, {}, [this](std::string_view text) { diagnose(std::string(text)); }});
    for (const FoundUnit &unit : found)
        if (!unit.handle)
            m_unopenedUnits.push_back({unit.interface.path, *unit.interface.identity, unit.error});
    // If nothing opened, the last entry has a null handle (or there is none) and the search fails
    // without opening anything.
    return !found.empty() && found.back().handle && openFound(std::move(found.back()));
}

bool DeviceLink::openFound(FoundUnit unit)
{
    // Refused while a write handle exists, so an open unit is never replaced; the passed handle is
    // not taken.
    if (m_unitWriteHandle || !unit.handle)
        return false;
    m_unitPath = unit.interface.path;
    m_unitWriteHandle = std::move(unit.handle);
    m_searchAgain = false;
    m_unitFound = -1;
    // Report lengths are queried once, from the write handle, and kept until the handles are
    // dropped.
    m_unitCaps = m_unitWriteHandle->reportLengths();
    // The first match is the unit even when the second open fails; its
    // receives then read nothing, as a silent unit would.
    OpenResult second = m_transport.open(m_unitPath);
    m_unitReadHandle = std::move(second.handle);
    // value_or covers a unit handed in from outside the search without an identity; it then prints
    // as "0000:0000".
    diagnose("unit " + identityText(unit.interface.identity.value_or(UsbIdentity{})) + " at " + m_unitPath + ", input " +
             std::to_string(m_unitCaps.input) + " bytes, output " + std::to_string(m_unitCaps.output) + " bytes" +
             (m_unitReadHandle ? "" : ", second open failed: " + second.error));
    return true;
}

} // namespace kdm
