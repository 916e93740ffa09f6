// check: a package's plan without a unit; verify: a unit's flash against it.
#include "Commands.h"

#include "Errors.h"
#include "PlanReport.h"
#include "UnitRunner.h"

#include "flash/FlashDownload.h"
#include "operations/Files.h"
#include "operations/PackagePlan.h"
#include "operations/PackageVerify.h"
#include "protocol/UnitProtocol.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace kdmctl {

namespace fs = std::filesystem;
namespace operations = kdm::operations;
using kdm::sequence::DirectHost;
using kdm::sequence::Error;
using kdm::sequence::ErrorKind;

namespace {

// Formats a 16-bit value as exactly four uppercase hexadecimal digits, zero padded, so 0x3A
// becomes "003A" and 0xBEEF stays "BEEF". A uint16_t never needs more than four digits, so the
// eight-byte buffer always holds them and the terminator.
std::string hex4(std::uint16_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
    return text;
}

// Builds one record's JSON entry. The fields record, kind and known are always present. Image,
// range, erase counts, checksum, problems and warnings are added only for a known kind, because an
// unknown record has none of them to report.
Json recordJson(const operations::RecordPlan &record)
{
    Json entry{{"record", static_cast<int>(record.number)}, {"kind", record.kind}, {"known", record.known}};
    if (record.known) {
        // Counts the record's erases of one kind, so block and sector erases are reported apart;
        // erases [Block, Sector, Sector] give blockErases 1 and sectorErases 2.
        const auto erases = [&record](kdm::flash::Erase::Kind kind) {
            return static_cast<int>(std::count_if(record.erases.begin(), record.erases.end(),
                                                  [kind](const kdm::flash::Erase &e) { return e.kind == kind; }));
        };
        entry["image"] = record.image;
        entry["address"] = static_cast<std::int64_t>(record.address);
        entry["bytes"] = static_cast<std::int64_t>(record.checkedBytes);
        entry["announcedBytes"] = static_cast<std::int64_t>(record.announcedBytes);
        entry["blockErases"] = erases(kdm::flash::Erase::Kind::Block);
        entry["sectorErases"] = erases(kdm::flash::Erase::Kind::Sector);
        entry["checksum"] = hex4(record.checksum);
        entry["problems"] = jsonStrings(record.problems);
        entry["warnings"] = jsonStrings(record.warnings);
    }
    return entry;
}

} // namespace

// Plans the package with no unit and prints one line per record, with its refusals and warnings,
// then package warnings, the plan digest and the verdict, and finally the JSON document. The exit
// code is UnitFailure whenever anything was refused or warned about, and Success otherwise.
ExitCode checkCommand(Context &context)
{
    const Invocation &invocation = context.invocation;
    const fs::path package = operations::pathFromUtf8(invocation.operands[0]);
    Json document{{"command", "check"}, {"package", invocation.operands[0]}};
    // The planning options carry the --truncate flag and a callback that reads context.stop each
    // time it is called, so planPackage can consult the interrupt flag.
    const kdm::sequence::Outcome<operations::PackagePlan> plan = operations::planPackage(
        package, {invocation.options.truncate, [&context] { return context.stop.load(); }});
    // A package that cannot be planned ends here through endBeforeUnits, before any record line is
    // printed.
    if (!plan)
        return endBeforeUnits(context, document, plan.error());
    Json records = Json::array();
    for (const operations::RecordPlan &record : plan->records) {
        records.push_back(recordJson(record));
        // An unknown record still has its JSON entry, pushed above, but gets only this note and no
        // range, problems or warnings.
        if (!record.known) {
            context.console.result("record " + std::to_string(record.number) + ": " + record.kind + ": no known kind");
            continue;
        }
        std::string line = "record " + std::to_string(record.number) + ": " + record.kind + " " + record.image;
        // The range is shown only when bytes were checked. Its last address is address +
        // announcedBytes - 1, widened to 64 bits before the sum; address 0x10000 with 256
        // announced bytes runs to 0x100FF.
        if (record.checkedBytes > 0)
            line += "  " + kdm::flash::flashAddressText(record.address) + " to " +
                    kdm::flash::flashAddressText(std::uint64_t(record.address) + record.announcedBytes - 1) + ", " +
                    std::to_string(record.checkedBytes) + " bytes (" + std::to_string(record.announcedBytes) +
                    " announced), " + std::to_string(record.erases.size()) +
                    (record.erases.size() == 1 ? " erase" : " erases") + ", checksum " +
                    hex4(record.checksum);
        context.console.result(line);
        for (const std::string &problem : record.problems)
            context.console.result("  refused: " + problem);
        for (const std::string &warning : record.warnings)
            context.console.result("  warning: " + warning);
    }
    for (const std::string &warning : plan->package.warnings)
        context.console.result("warning: " + warning);
    // The digest is both printed and stored under planSha256, so text and JSON output name the
    // same plan.
    const std::string digest = planDigest(*plan);
    context.console.result("plan digest " + digest);
    document["planSha256"] = digest;
    // refusalOf applies --strict to decide whether update would refuse. found is set by a refusal
    // or by any warning, and it picks both the closing line and the exit code.
    const std::optional<Error> refusal = refusalOf(package, *plan, invocation.options.strict);
    const bool found = refusal || plan->warned();
    if (refusal)
        context.console.result("update would refuse it: " + refusal->text);
    else
        context.console.result(found ? "update would run it, with the warnings above" : "update would run it");
    document["records"] = records;
    document["warnings"] = planWarnings(*plan);
    if (refusal)
        document["refusal"] = reportOf(*refusal).object;
    // Warnings alone already give UnitFailure, which matches check's help text: exit 1 when
    // something was found.
    const ExitCode code = found ? ExitCode::UnitFailure : ExitCode::Success;
    document["exitCode"] = value(code);
    context.console.document(jsonText(document));
    return code;
}

// Plans the package and refuses before selecting any unit when a record has a problem. It then
// selects units and runs verifyPlan on each one. A callback turns each record comparison into a
// status line and a JSON entry, and summarise combines the per-unit results.
ExitCode verifyCommand(Context &context)
{
    const Invocation &invocation = context.invocation;
    const fs::path package = operations::pathFromUtf8(invocation.operands[0]);
    Json document{{"command", "verify"}, {"package", invocation.operands[0]}};
    // Always plans as if --truncate were given; optionsFit does not let verify take that option.
    const kdm::sequence::Outcome<operations::PackagePlan> plan =
        operations::planPackage(package, {true, [&context] { return context.stop.load(); }});
    if (!plan)
        return endBeforeUnits(context, document, plan.error());
    document["planSha256"] = planDigest(*plan);
    // The first record that has any problem ends the command with a Refused error naming that
    // record and its first problem, since it gives nothing to compare with. No unit is opened in
    // that case.
    for (const operations::RecordPlan &record : plan->records)
        if (!record.problems.empty())
            return endBeforeUnits(
                context, document,
                kdm::sequence::failure(ErrorKind::Refused,
                                       "nothing to compare with: " + record.image + ": " + record.problems.front(),
                                       kdm::sequence::Subject::ofRecord(record.number, record.image)));
    // Units are chosen by the --device paths or --all among the kdmupdate identities. A selection
    // failure ends the command with its own exit code and message.
    Selection selection = selectUnits(context.transport, kdm::KdmupdateIdentities, invocation.options.devices,
                                            invocation.options.all);
    if (selection.failure != ExitCode::Success)
        return endBeforeUnits(context, document, selection.failure, kindName(selection.failure), selection.message);
    // The records array is local to each unit's call, so each unit's result details list only its
    // own comparisons.
    const auto results = forEachUnit(
        context, std::move(selection.units), kdm::KdmupdateIdentities,
        [&](kdm::DeviceLink &link, DirectHost &host, Console::Unit &output, UnitResult &result) -> Finished {
            Json records = Json::array();
            const Finished outcome =
                operations::verifyPlan(link, host, *plan, [&](const operations::RecordComparison &comparison) {
                    const operations::RecordPlan &record = comparison.record;
                    const std::string named = "record " + std::to_string(record.number) + " " + record.image;
                    // A record whose range a later record wrote over is reported with
                    // overwrittenBy and is not compared, because its own image cannot be expected
                    // in flash.
                    if (comparison.overwrittenBy) {
                        records.push_back(Json{{"record", static_cast<int>(record.number)},
                                               {"image", record.image},
                                               {"overwrittenBy", static_cast<int>(*comparison.overwrittenBy)}});
                        output.status(named + ": written over by record " +
                                      std::to_string(*comparison.overwrittenBy) + ", not compared");
                        return;
                    }
                    // Otherwise compared is dereferenced. The callback relies on each comparison
                    // carrying either overwrittenBy or compared.
                    const Finished &compared = *comparison.compared;
                    Json entry{{"record", static_cast<int>(record.number)},
                               {"image", record.image},
                               {"consistent", compared.ok()}};
                    if (!compared)
                        entry["error"] = reportOf(compared.error()).object;
                    records.push_back(entry);
                    output.status(named + ": " + (compared ? "consistent with the package" : compared.error().text));
                });
            result.details["records"] = records;
            return outcome;
        });
    // summarise folds the per-unit results into the document and the exit code, using "consistent
    // with the package" as the phrase for success.
    return summarise(context, results, document, "consistent with the package");
}

} // namespace kdmctl
