// download: a command file into the flash of one unit or several.
#include "Commands.h"

#include "Errors.h"
#include "UnitRunner.h"

#include "flash/ImageFile.h"
#include "operations/CommandFileDownload.h"
#include "operations/Files.h"
#include "protocol/UnitProtocol.h"

#include <filesystem>

namespace kdmctl {

namespace fs = std::filesystem;
namespace operations = kdm::operations;
using kdm::sequence::DirectHost;

ExitCode downloadCommand(Context &context)
{
    const Invocation &invocation = context.invocation;
    // The first operand is the file's path, converted from UTF-8.
    const fs::path file = operations::pathFromUtf8(invocation.operands[0]);
    // The document is filled in first, so an early end and the summary both carry the command, the
    // file and the address.
    Json document{{"command", "download"}, {"file", invocation.operands[0]}, {"address", operations::CommandFileAddress}};
    // A file that cannot be downloaded ends the run before any unit is looked for.
    if (const Finished usable = operations::downloadableFile(file, invocation.options.truncate); !usable)
        return endBeforeUnits(context, document, usable.error());
    // This only warns with --truncate, because downloadableFile already passed the file for that
    // option.
    if (std::error_code error; invocation.options.truncate && fs::file_size(file, error) > kdm::flash::MaxImageBytes)
        context.console.warning(invocation.operands[0] + " holds more than 1 MiB: only its first 1 MiB is written (--truncate)");
    Selection selection =
        selectUnits(context.transport, kdm::KdmtoolIdentities, invocation.options.devices, invocation.options.all);
    if (selection.failure != ExitCode::Success)
        return endBeforeUnits(context, document, selection.failure, kindName(selection.failure), selection.message);
    // forEachUnit runs the lambda on each selected unit; the stop flag is never read here.
    const auto results = forEachUnit(context, std::move(selection.units), kdm::KdmtoolIdentities,
                                     [&](kdm::DeviceLink &link, DirectHost &host, Console::Unit &,
                                         UnitResult &) -> Finished {
                                         // A download runs to its verdict whatever a stop request says:
                                         // once verified, it is done.
                                         return operations::downloadCommandFile(link, host, file,
                                                                                operations::CommandFileAddress);
                                     });
    return summarise(context, results, document);
}

} // namespace kdmctl
