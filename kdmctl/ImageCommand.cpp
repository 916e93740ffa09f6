// image: the unit's stored-image slots.
#include "Commands.h"

#include "UnitRunner.h"

#include "operations/Capture.h"
#include "protocol/UnitProtocol.h"

namespace kdmctl {

namespace operations = kdm::operations;
using kdm::sequence::DirectHost;

ExitCode imageCommand(Context &context)
{
    const std::vector<std::string> &operands = context.invocation.operands;
    int slot = 0;
    // Only "play" takes no slot. The others need operands[1] from 1 to StoredImageSlots, stored
    // from zero, so "3" becomes slot 2.
    if (operands[0] != "play") {
        const auto parsed = numberOperand(operands[1]);
        if (!parsed || *parsed < 1 || *parsed > kdm::protocol::StoredImageSlots) {
            context.console.error("the slot is a number from 1 to 4");
            return ExitCode::Usage;
        }
        slot = *parsed - 1;
    }
    // oneUnit gives either a link or the exit status to end with.
    OneUnit unit = oneUnit(context);
    if (!unit.link)
        return unit.failure;
    kdm::DeviceLink &link = unit.link->link();
    Finished outcome = kdm::sequence::Done{};
    if (operands[0] == "rec") {
        // The capture window's waits count its own ticks.
        DirectHost host(nullptr, operations::CaptureTick);
        outcome = operations::recordIntoSlot(link, host, slot);
    } else if (operands[0] == "show") {
        outcome = operations::showStoredImage(link, slot);
    } else {
        outcome = operations::showLivePicture(link);
    }
    return endOfOneUnit(context, unit, outcome);
}

} // namespace kdmctl
