// list: every interface with one of the unit's identities, and whether it opens.
#include "Commands.h"

#include "Json.h"
#include "Units.h"

#include "devicelink/UnitAccess.h"
#include "protocol/UnitProtocol.h"

#include <array>

namespace kdmctl {

namespace {

// Both programs' identities: what list shows.
constexpr std::array<kdm::UsbIdentity, 2> AnyIdentity{kdm::Kdm9Identity, kdm::Kdm9LoaderIdentity};

} // namespace

ExitCode listCommand(Context &context)
{
    // Each is opened once to see whether it can be, and closed again.
    const std::vector<kdm::FoundUnit> units = kdm::findUnits(context.transport, {AnyIdentity, false, {}, {}});
    Json listed = Json::array();
    // No interfaces gives NoUnit. Any one that cannot be opened sets CannotOpen, and a later
    // openable one does not reset it.
    ExitCode code = units.empty() ? ExitCode::NoUnit : ExitCode::Success;
    for (const kdm::FoundUnit &unit : units) {
        const bool openable = unit.handle != nullptr;
        const std::string identity = identityText(*unit.interface.identity);
        Json entry{{"path", unit.interface.path},
                          {"identity", identity},
                          {"product", unit.interface.product},
                          {"serial", unit.interface.serial},
                          {"openable", openable}};
        // An empty product or serial shows as "-" in the text; the JSON keeps the empty string.
        std::string line = unit.interface.path + "  " + identity + "  " +
                           (unit.interface.product.empty() ? "-" : unit.interface.product) + "  " +
                           (unit.interface.serial.empty() ? "-" : unit.interface.serial) + "  ";
        if (openable) {
            line += "can be opened";
        } else {
            entry["error"] = unit.error;
            entry["advice"] = kdm::accessAdvice(unit.error);
            line += "cannot be opened: " + unit.error + ". " + kdm::accessAdvice(unit.error);
            code = ExitCode::CannotOpen;
        }
        listed.push_back(entry);
        context.console.result(line);
    }
    // The document is written before the no-unit error, so with --json runCommand adds no second
    // one.
    context.console.document(jsonText({{"units", listed}, {"exitCode", value(code)}}));
    if (units.empty())
        context.console.error("no unit found: connect the KDM-9 and switch it on");
    return code;
}

} // namespace kdmctl
