/*
 * Runs the update command: the package is planned and checked once, and a refusal ends the run
 * before any unit is selected; then each selected unit gets a presence check followed by the
 * package run on its own link. update --watch is handed to watchUpdate before any of this.
 * refuseBeforeUnits fills the SharedPlan that both this run and the watch pass to updateUnit, so
 * one command reads the package once. Whether the microcontroller write is sent is decided in a
 * callback of the run, and its outcome goes into the unit's result details and, for a done run,
 * into what the run left undone.
 */
#include "Update.h"

#include "Errors.h"
#include "Platform.h"
#include "PlanReport.h"

#include "operations/Files.h"
#include "operations/UpdateRun.h"
#include "protocol/UnitProtocol.h"

#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

namespace kdmctl {

namespace fs = std::filesystem;
namespace operations = kdm::operations;
using kdm::sequence::DirectHost;
using kdm::sequence::ErrorKind;

namespace {

// Asks on the terminal whether to start a microcontroller write; one question
// at a time, whichever unit asks.
bool askMicrocontrollerWrite(Console &console, const std::string &device)
{
    // The static mutex is shared by every thread that calls this, so two units asking at once put
    // their questions one after the other, and each fgets reads only the answer to its own
    // question.
    static std::mutex asking;
    std::lock_guard lock(asking);
    console.note(device + ": the microcontroller write is offered. Start it now? Do not switch the unit off "
                          "until its LED stops blinking. [y/N]");
    // Only the first character counts: "y", "Yes" and "yes" say yes; an empty line, any other
    // text, or end of input (fgets returns null) say no.
    char answer[16] = {};
    if (!std::fgets(answer, sizeof answer, stdin))
        return false;
    return answer[0] == 'y' || answer[0] == 'Y';
}

} // namespace

Finished updateUnit(Context &context, const operations::PackagePlan &plan, bool interactive, kdm::DeviceLink &link,
                    DirectHost &host, Console::Unit &output, UnitResult &result)
{
    const Invocation &invocation = context.invocation;
    // The check's texts are told only once it is known that another
    // program did not keep the unit from answering.
    std::vector<std::pair<bool, std::string>> presenceTexts;
    // The check runs on a host of its own whose texts are collected instead of printed; it shares
    // the command's stop flag, so an interrupt ends the check too.
    DirectHost presence(&context.stop);
    presence.onStatus = [&](std::string_view text) { presenceTexts.emplace_back(false, text); };
    presence.onVerdict = [&](std::string_view text) { presenceTexts.emplace_back(true, text); };
    const Finished present = operations::presenceCheck(link, presence);
    // When another program held the unit, the collected texts are dropped; otherwise they are
    // replayed in the order they came, verdicts and status lines each to their own output.
    if (!present.failedWith(ErrorKind::HeldElsewhere))
        for (const auto &[verdict, text] : presenceTexts)
            verdict ? output.verdict(text) : output.status(text);
    // A failed check ends this unit here: the update run is never built.
    if (!present)
        return present;
    operations::UpdateState state;
    operations::UpdateRun run(link, host, state);
    std::string microcontroller = "not offered";
    // The run calls this when the package offers the write. --mcu-write sends it without asking;
    // otherwise it is asked for only when interactive. It ends "sent" when the start succeeded,
    // "refused" when sending was wanted but startMicrocontrollerWrite returned false, "skipped"
    // when it was not wanted; a run that never offers it keeps "not offered".
    run.microcontrollerWriteOffered = [&] {
        const bool send = invocation.options.mcuWrite ||
                          (interactive && askMicrocontrollerWrite(context.console, output.device()));
        if (send && operations::startMicrocontrollerWrite(link)) {
            microcontroller = "sent";
            context.console.note(output.device() +
                                 ": microcontroller write started: wait until the unit's LED stops blinking");
        } else if (send) {
            microcontroller = "refused";
        } else {
            microcontroller = "skipped";
            context.console.note(output.device() +
                                 ": microcontroller write skipped (kdmctl update --mcu-write sends it)");
        }
    };
    Finished outcome = run.run(plan);
    result.details["microcontrollerWrite"] = microcontroller;
    // A done run whose write was skipped or refused stays done but carries an undone text; refused
    // gives "the microcontroller write was not sent: another program held the unit (kdmctl update
    // --mcu-write sends it)".
    if (outcome && (microcontroller == "skipped" || microcontroller == "refused"))
        result.undone = "the microcontroller write was not sent" +
                        std::string(microcontroller == "refused" ? ": another program held the unit" : "") +
                        " (kdmctl update --mcu-write sends it)";
    // A failure about a record keeps that record's path, so the unit's result names the image.
    if (!outcome && outcome.error().subject.is(kdm::sequence::Subject::Kind::Record))
        result.details["image"] = outcome.error().subject.path;
    return outcome;
}

std::optional<ExitCode> refuseBeforeUnits(Context &context, const fs::path &package, Json &document,
                                          SharedPlan &planned)
{
    // The stop check reads the context's stop flag, so an interrupt can end the reading of the
    // package.
    kdm::sequence::Outcome<operations::PackagePlan> plan = operations::planPackage(
        package, {context.invocation.options.truncate, [&context] { return context.stop.load(); }});
    if (!plan)
        return endBeforeUnits(context, document, plan.error());
    // The digest and warnings go into the document before the refusal check, so a refused run's
    // document still carries them.
    planned.digest = planDigest(*plan);
    document["planSha256"] = planned.digest;
    document["warnings"] = warnAbout(context, package, *plan);
    if (const std::optional<kdm::sequence::Error> refusal = refusalOf(package, *plan, context.invocation.options.strict))
        return endBeforeUnits(context, document, *refusal);
    // The plan is shared only once it has passed; on any refusal planned.plan stays null, so
    // callers must return on a refusal before using it.
    planned.plan = std::make_shared<const operations::PackagePlan>(std::move(plan).value());
    return std::nullopt;
}

ExitCode updateCommand(Context &context)
{
    const Invocation &invocation = context.invocation;
    if (invocation.options.watch)
        return watchUpdate(context);
    const fs::path package = operations::pathFromUtf8(invocation.operands[0]);
    Json document{{"command", "update"}, {"package", invocation.operands[0]}};
    // Every image is read and checked before any unit is touched.
    SharedPlan planned;
    if (const std::optional<ExitCode> refused = refuseBeforeUnits(context, package, document, planned))
        return *refused;
    Selection selection = selectUnits(context.transport, kdm::KdmupdateIdentities, invocation.options.devices,
                                            invocation.options.all);
    if (selection.failure != ExitCode::Success)
        return endBeforeUnits(context, document, selection.failure, kindName(selection.failure), selection.message);
    // With --json, or with input that is not a terminal, nobody is asked and only --mcu-write
    // sends the write.
    const bool interactive = platform::isTerminal(platform::Stream::Input) && !invocation.options.json;
    const auto results = forEachUnit(
        context, std::move(selection.units), kdm::KdmupdateIdentities,
        [&](kdm::DeviceLink &link, DirectHost &host, Console::Unit &output, UnitResult &result) {
            // Every unit runs the same plan, read once above.
            return updateUnit(context, *planned.plan, interactive, link, host, output, result);
        });
    return summarise(context, results, document);
}

} // namespace kdmctl
