// timing: the unit's timing registers read, changed, saved and loaded.
#include "Commands.h"

#include "Errors.h"
#include "UnitRunner.h"

#include "operations/Files.h"
#include "operations/TimingAdjustment.h"

#include <optional>

namespace kdmctl {

namespace operations = kdm::operations;
using kdm::sequence::DirectHost;
using kdm::sequence::ErrorKind;

// Checks the operands and any file before opening the unit, reads the timing block, does what the
// action asks and then closes access. set reads operands 1 and 2; save and load read operand 1.
ExitCode timingCommand(Context &context)
{
    const std::vector<std::string> &operands = context.invocation.operands;
    const std::string &action = operands[0];
    // What is wrong with the command line or a file is found before the unit is touched.
    const operations::TimingParameter *parameter = nullptr;
    int newValue = 0;
    std::optional<operations::TimingAdjustment::FileBlock> block;
    if (action == "set") {
        // The last parameter whose name matches wins; an unknown name is a usage error before any
        // unit is opened.
        for (const operations::TimingParameter &p : operations::TimingParameters)
            if (operands[1] == p.name)
                parameter = &p;
        if (!parameter) {
            context.console.error("no timing parameter named " + operands[1]);
            return ExitCode::Usage;
        }
        const auto parsed = numberOperand(operands[2]);
        // With a maximum of 255, "300" gets "the value 300 is out of range: …" and "abc" gets "abc
        // is no number: …", each ending "from 0 to 255".
        if (!parsed || *parsed < 0 || *parsed > parameter->maximum) {
            context.console.error((parsed ? "the value " + operands[2] + " is out of range: "
                                          : operands[2] + " is no number: ") +
                                  operands[1] + " takes a value from 0 to " + std::to_string(parameter->maximum));
            return ExitCode::Usage;
        }
        newValue = *parsed;
    } else if (action == "load") {
        // A bad file refuses the command here, before the unit is touched.
        const kdm::sequence::Outcome<operations::TimingAdjustment::FileBlock> read =
            operations::TimingAdjustment::readFile(operations::pathFromUtf8(operands[1]));
        if (!read) {
            context.console.error("the timing data file is refused, nothing was sent: " + read.error().text);
            return exitCodeOf(read.error().kind);
        }
        block = *read;
    }

    OneUnit unit = oneUnit(context);
    if (!unit.link)
        return unit.failure;
    kdm::DeviceLink &link = unit.link->link();
    DirectHost host(&context.stop);
    operations::TimingState state;
    operations::TimingAdjustment timing(link, state);

    const Finished opening = timing.readFromUnit(host);
    // A block read with a lost reply is shown, never written back.
    const bool readable = opening || (action == "get" && opening.failedWith(ErrorKind::NoAnswer));
    Finished outcome = opening;
    // For every action but get, a failed read gets "; nothing was written" added, except when
    // another process holds the unit, whose error stays as it is.
    if (!opening && action != "get" && !opening.failedWith(ErrorKind::HeldElsewhere))
        outcome = kdm::sequence::failure(opening.error().kind, opening.error().text + "; nothing was written");
    // get prints each parameter as "name value" and a JSON document even when the reply was lost,
    // with the error and its exit code in the document.
    if (readable && action == "get") {
        Json parameters;
        for (const operations::TimingParameter &p : operations::TimingParameters) {
            parameters[p.name] = timing.value(p);
            context.console.result(std::string(p.name) + " " + std::to_string(timing.value(p)));
        }
        Json document{{"command", "timing get"}, {"base", state.TimingBase}, {"parameters", parameters}};
        if (!outcome)
            document["error"] = jsonOf(outcome.error());
        document["exitCode"] = value(outcome ? ExitCode::Success : exitCodeOf(outcome.error().kind));
        context.console.document(jsonText(document));
    } else if (opening && action == "set") {
        const auto changed = timing.change(*parameter, newValue);
        // change's outcome, failure or not, becomes the command's outcome.
        outcome = changed ? Finished(kdm::sequence::Done{}) : Finished(changed.error());
    } else if (opening && action == "save") {
        outcome = timing.saveFile(operations::pathFromUtf8(operands[1]));
    } else if (opening && action == "load") {
        outcome = timing.writeFileBlock(block, host);
        // The writes are concluded whether they succeeded or not. An interruption is reported
        // together with that fact; otherwise the conclusion's failure counts only if the writes
        // succeeded.
        const Finished concluded = timing.concludeWrites();
        if (outcome.failedWith(ErrorKind::Interrupted))
            outcome = kdm::sequence::failure(ErrorKind::Interrupted,
                                             "interrupted during the writes; they were concluded");
        else if (outcome)
            outcome = concluded;
    }
    // Access is closed on every path after the read; through firstFailure its failure counts only
    // when every step before it succeeded.
    const Finished closed = timing.closeAccess();
    return endOfOneUnit(context, unit, firstFailure({&outcome, &closed}));
}

} // namespace kdmctl
