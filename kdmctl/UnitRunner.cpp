/*
 * Runs a command's work on units. runUnit opens a link for one found unit, wires a DirectHost to
 * that unit's console output, runs the work and folds its outcome and texts into a UnitResult.
 * forEachUnit does this for each unit, on a thread of its own when there are several. summarise
 * merges the results into one exit code, a line per unit and a JSON document. oneUnit,
 * endOfOneUnit and firstFailure serve single-unit commands: they select the unit, take the first
 * failed step and report it.
 */
#include "UnitRunner.h"

#include "Errors.h"

#include "devicelink/UnitAccess.h"
#include "protocol/UnitProtocol.h"

#include <thread>

namespace kdmctl {

using kdm::sequence::DirectHost;
using kdm::sequence::ErrorKind;

// Success leaves the result as it is, so a code or message the work set itself stays; a failure
// overwrites code, message and details.error.
void UnitResult::take(const Finished &outcome, int heldBy)
{
    if (outcome)
        return;
    const ErrorReport report = reportOf(outcome.error());
    code = report.code;
    message = messageOf(device, outcome.error());
    details["error"] = report.object;
    if (outcome.error().kind == ErrorKind::HeldElsewhere)
        details["heldBy"] = heldBy;
}

void connect(DirectHost &host, Console::Unit &unit)
{
    // The callbacks hold the console unit by reference, so the host must not outlive it.
    host.onStatus = [&unit](std::string_view text) { unit.status(text); };
    host.onVerdict = [&unit](std::string_view text) { unit.verdict(text); };
    host.onProgress = [&unit](const kdm::sequence::Progress &progress) { unit.progress(progress); };
}

UnitResult runUnit(Context &context, kdm::FoundUnit found, std::span<const kdm::UsbIdentity> identities,
                   Console::Unit &output, const UnitWork &work)
{
    UnitResult result;
    result.device = found.interface.path;
    // The serial number, as the system listed it: what a station's records go by.
    result.details["serial"] = found.interface.serial;
    // The link takes the found unit's open handle. With none, the result is CannotOpen with an
    // error object, and the work never runs.
    UnitLink unit(context.transport, std::move(found), identities);
    if (!unit.opened()) {
        result.code = ExitCode::CannotOpen;
        result.message = unit.whyNotOpened();
        result.details["error"] = errorObject(kindName(ExitCode::CannotOpen), result.message);
        return result;
    }
    DirectHost host(&context.stop);
    connect(host, output);
    host.onWritingFlash = context.keepAwake;
    const Finished outcome = work(unit.link(), host, output, result);
    // The holder's pid is recorded only for a HeldElsewhere failure; with no holder known, a
    // default OtherProcess supplies it.
    result.take(outcome, unit.link().heldElsewhere().value_or(kdm::OtherProcess{}).pid);
    result.details["statuses"] = jsonStrings(output.statuses());
    result.details["verdicts"] = jsonStrings(output.verdicts());
    // Written only when the console unit recorded a percentage.
    if (output.percent())
        result.details["percent"] = *output.percent();
    return result;
}

std::vector<UnitResult> forEachUnit(Context &context, std::vector<kdm::FoundUnit> units,
                                    std::span<const kdm::UsbIdentity> identities, const UnitWork &work)
{
    // Sized up front, so each thread assigns only its own index and moves out only its own unit,
    // with no reallocation between threads.
    std::vector<UnitResult> results(units.size());
    auto runOne = [&](std::size_t index) {
        Console::Unit &output = context.console.unit(units[index].interface.path);
        results[index] = runUnit(context, std::move(units[index]), identities, output, work);
    };
    // A single unit runs on the calling thread, with no thread started.
    if (units.size() == 1) {
        runOne(0);
        return results;
    }
    std::vector<std::thread> threads;
    for (std::size_t index = 0; index < units.size(); ++index)
        threads.emplace_back(runOne, index);
    // Every thread is joined before the results are read.
    for (std::thread &thread : threads)
        thread.join();
    return results;
}

ExitCode summarise(Context &context, const std::vector<UnitResult> &results, Json document, std::string_view success)
{
    ExitCode code = ExitCode::Success;
    Json units = Json::array();
    for (const UnitResult &result : results) {
        // worse keeps the more severe code, so one failed unit among three gives the command that
        // unit's code.
        code = worse(code, result.code);
        Json entry = result.details;
        entry["device"] = result.device;
        entry["exitCode"] = value(result.code);
        entry["result"] = resultName(result.code);
        if (!result.message.empty())
            entry["message"] = result.message;
        if (!result.undone.empty())
            entry["undone"] = result.undone;
        units.push_back(entry);
        // Every unit has its line on standard output, whatever its result: a
        // script reading the summary sees them all.
        std::string line = result.device + ": " +
                           std::string(result.code == ExitCode::Success ? success : resultName(result.code));
        if (result.code != ExitCode::Success) {
            const auto error = result.details.find("error");
            // The line prefers the error object's text and falls back to the message when there is
            // no error object or it has no text; the full message goes to standard error.
            line += ": " + (error != result.details.end() ? error->value("text", result.message) : result.message);
            context.console.error(result.message);
        } else if (!result.undone.empty()) {
            line += ", but " + result.undone;
        }
        context.console.result(line);
    }
    document["units"] = units;
    document["exitCode"] = value(code);
    context.console.document(jsonText(document));
    // Added once after the document, only when the combined code is Interrupted.
    if (code == ExitCode::Interrupted)
        context.console.error("interrupted: the units named so were stopped at a safe point, never inside a flash "
                              "stream, with work left undone");
    return code;
}

OneUnit oneUnit(Context &context)
{
    // all is false: without --device only the first unit that opens is selected.
    Selection selection =
        selectUnits(context.transport, kdm::KdmtoolIdentities, context.invocation.options.devices, false);
    if (selection.failure != ExitCode::Success) {
        context.console.error(selection.message);
        // The reason comes from selectUnits; it is printed here, and no path is returned.
        return {nullptr, selection.failure, {}};
    }
    const std::string path = selection.units.front().interface.path;
    // The selected unit, with its open handle, moves into the link.
    auto link = std::make_unique<UnitLink>(context.transport, std::move(selection.units.front()),
                                           kdm::KdmtoolIdentities);
    if (!link->opened()) {
        context.console.error(path + " could not be opened");
        return {nullptr, ExitCode::CannotOpen, path};
    }
    return {std::move(link), ExitCode::Success, path};
}

ExitCode endOfOneUnit(Context &context, const OneUnit &unit, const Finished &outcome)
{
    if (outcome)
        return ExitCode::Success;
    context.console.error(messageOf(unit.path, outcome.error()));
    // The failure's exit status comes from reportOf, the same mapping UnitResult::take uses.
    return reportOf(outcome.error()).code;
}

// Steps are checked in order, so firstFailure({&outcome, &closed}) reports the command's own
// failure ahead of a failed close; when all succeed, it returns Done.
Finished firstFailure(std::initializer_list<const Finished *> steps)
{
    for (const Finished *step : steps)
        if (!*step)
            return *step;
    return kdm::sequence::Done{};
}

} // namespace kdmctl
