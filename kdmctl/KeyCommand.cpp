// key: remote-control keys pressed by name.
#include "Commands.h"

#include "UnitRunner.h"

#include "operations/RemoteKey.h"
#include "protocol/UnitProtocol.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace kdmctl {

namespace operations = kdm::operations;
using kdm::sequence::ErrorKind;

ExitCode keyCommand(Context &context)
{
    // With --list, each key name is printed padded to 18 columns with its code in hex, and no unit
    // is opened.
    if (context.invocation.options.list) {
        for (const kdm::protocol::NamedRemoteKey &key : kdm::protocol::RemoteKeys) {
            char line[64];
            std::snprintf(line, sizeof line, "%-18s 0x%02X", std::string(key.name).c_str(),
                          static_cast<unsigned>(key.code));
            context.console.result(line);
        }
        return ExitCode::Success;
    }
    std::vector<std::uint8_t> codes;
    // Every name is resolved before a unit is opened, so one unknown name ends the run as a usage
    // error with nothing pressed.
    for (const std::string &name : context.invocation.operands) {
        const auto code = kdm::protocol::remoteKeyNamed(name);
        if (!code) {
            context.console.error("no key named " + name + " (kdmctl key --list names them)");
            return ExitCode::Usage;
        }
        codes.push_back(static_cast<std::uint8_t>(*code));
    }
    OneUnit unit = oneUnit(context);
    if (!unit.link)
        return unit.failure;
    Finished outcome = kdm::sequence::Done{};
    // The loop ends at the first failed press. A stop request is checked before each press; a stop
    // after 2 of 5 keys ends with "interrupted after 2 of 5 keys".
    for (std::size_t pressed = 0; pressed < codes.size() && outcome; ++pressed) {
        if (context.stop)
            outcome = kdm::sequence::failure(ErrorKind::Interrupted, "interrupted after " + std::to_string(pressed) +
                                                                         " of " + std::to_string(codes.size()) +
                                                                         " keys");
        else
            outcome = operations::pressRemoteKey(unit.link->link(), codes[pressed]);
    }
    return endOfOneUnit(context, unit, outcome);
}

} // namespace kdmctl
