#include "Commands.h"

#include "Platform.h"
#include "PngFile.h"
#include "Units.h"
#include "Watch.h"

#include "devicelink/SystemReason.h"
#include "devicelink/UnitAccess.h"
#include "flash/ImageFile.h"
#include "flash/UpdatePackage.h"
#include "operations/BitmapFile.h"
#include "operations/Capture.h"
#include "operations/CommandFileDownload.h"
#include "operations/Files.h"
#include "operations/PackageCheck.h"
#include "operations/PackagePlan.h"
#include "operations/RemoteKey.h"
#include "operations/TimingAdjustment.h"
#include "operations/UpdateRun.h"
#include "protocol/UnitProtocol.h"
#include "sequence/DirectHost.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

namespace kdmctl {

namespace {

namespace fs = std::filesystem;
namespace operations = kdm::operations;
using kdm::sequence::DirectHost;
using kdm::sequence::Error;
using kdm::sequence::ErrorKind;
using Finished = kdm::sequence::Outcome<kdm::sequence::Done>;

// Both programs' identities: what list shows.
constexpr std::array<kdm::UsbIdentity, 2> AnyIdentity{kdm::Kdm9Identity, kdm::Kdm9LoaderIdentity};

// Objects keep their keys sorted: a document reads the same from run to run.
using Json = nlohmann::json;

// Indented, as people read it too. Bytes that are not UTF-8 (a file name in
// another encoding) become U+FFFD instead of ending the document.
std::string jsonText(const Json &document)
{
    return document.dump(4, ' ', false, Json::error_handler_t::replace);
}

Json jsonStrings(const std::vector<std::string> &texts)
{
    return Json(texts);
}

// A host that shows the unit's texts and progress in the console and stops
// on an interrupt.
void connect(DirectHost &host, Console::Unit &unit)
{
    host.onStatus = [&unit](std::string_view text) { unit.status(text); };
    host.onVerdict = [&unit](std::string_view text) { unit.verdict(text); };
    host.onProgress = [&unit](const kdm::sequence::Progress &progress) { unit.progress(progress); };
}

std::optional<int> number(std::string_view text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// The one place where an operation's error becomes kdmctl's exit status.
ExitCode exitCodeOf(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::Refused:
    case ErrorKind::FileError:
        return ExitCode::Refused;
    case ErrorKind::NoAnswer:
    case ErrorKind::WrongAnswer:
        return ExitCode::UnitFailure;
    case ErrorKind::Interrupted:
        return ExitCode::Interrupted;
    case ErrorKind::HeldElsewhere:
        return ExitCode::Busy;
    }
    return ExitCode::UnitFailure;
}

// What kdmctl says of an operation's error on a unit; a held unit is busy.
// The unit's name comes first wherever the message stands.
std::string messageOf(const std::string &device, const Error &error)
{
    if (error.kind == ErrorKind::HeldElsewhere)
        return device + " is busy: " + error.text;
    return device + ": " + error.text;
}

Json jsonOf(const Error &error)
{
    Json object{{"kind", kdm::sequence::kindName(error.kind)}, {"text", error.text}};
    if (!error.subject.empty())
        object["file"] = error.subject;
    return object;
}


// --- list -------------------------------------------------------------------

ExitCode list(Context &context)
{
    const std::vector<ListedUnit> units = listUnits(context.transport, AnyIdentity);
    Json listed = Json::array();
    ExitCode code = units.empty() ? ExitCode::NoUnit : ExitCode::Success;
    for (const ListedUnit &unit : units) {
        const std::string identity = identityText(*unit.interface.identity);
        Json entry{{"path", unit.interface.path},
                          {"identity", identity},
                          {"product", unit.interface.product},
                          {"serial", unit.interface.serial},
                          {"openable", unit.openable}};
        std::string line = unit.interface.path + "  " + identity + "  " +
                           (unit.interface.product.empty() ? "-" : unit.interface.product) + "  " +
                           (unit.interface.serial.empty() ? "-" : unit.interface.serial) + "  ";
        if (unit.openable) {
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
    context.console.document(jsonText({{"units", listed}, {"exitCode", value(code)}}));
    if (units.empty())
        context.console.error("no unit found: connect the KDM-9 and switch it on");
    return code;
}

// --- several units in parallel ---------------------------------------------------

struct UnitResult {
    std::string device;
    ExitCode code = ExitCode::Success;
    std::string message; // what went wrong, the unit named first
    std::string undone;  // what a done unit was left without, and how to send it
    Json details;

    // The unit's work ended with `outcome`.
    void take(const Finished &outcome, int heldBy)
    {
        if (outcome)
            return;
        code = exitCodeOf(outcome.error().kind);
        message = messageOf(device, outcome.error());
        details["error"] = jsonOf(outcome.error());
        if (outcome.error().kind == ErrorKind::HeldElsewhere)
            details["heldBy"] = heldBy;
    }
};

// Runs `work` on the unit at `path` with a link of its own, its texts and
// progress going to `output`. A unit that cannot be opened is its own result.
template <typename Work>
UnitResult runUnit(Context &context, const std::string &path, std::span<const kdm::UsbIdentity> identities,
                   Console::Unit &output, Work &work)
{
    UnitResult result;
    result.device = path;
    // The serial number, as the system lists it: what a station's records go by.
    for (const kdm::InterfaceInfo &listed : context.transport.enumerate())
        if (listed.path == path)
            result.details["serial"] = listed.serial;
    UnitLink unit(context.transport, path, identities);
    if (!unit.opened()) {
        result.code = ExitCode::CannotOpen;
        result.message = unit.whyNotOpened();
        result.details["error"] = Json{{"kind", kindName(ExitCode::CannotOpen)}, {"text", result.message}};
        return result;
    }
    DirectHost host(&context.stop);
    connect(host, output);
    host.onWritingFlash = context.keepAwake;
    const Finished outcome = work(unit.link(), host, output, result);
    result.take(outcome, unit.link().heldElsewhere().value_or(kdm::OtherProcess{}).pid);
    result.details["statuses"] = jsonStrings(output.statuses());
    result.details["verdicts"] = jsonStrings(output.verdicts());
    if (output.percent())
        result.details["percent"] = *output.percent();
    return result;
}

// Runs `work` for every selected unit, each on a thread of its own, and
// collects their results.
template <typename Work>
std::vector<UnitResult> forEachUnit(Context &context, const std::vector<std::string> &paths,
                                    std::span<const kdm::UsbIdentity> identities, Work work)
{
    std::vector<UnitResult> results(paths.size());
    auto runOne = [&](std::size_t index) {
        results[index] = runUnit(context, paths[index], identities, context.console.unit(paths[index]), work);
    };
    if (paths.size() == 1) {
        runOne(0);
        return results;
    }
    std::vector<std::thread> threads;
    for (std::size_t index = 0; index < paths.size(); ++index)
        threads.emplace_back(runOne, index);
    for (std::thread &thread : threads)
        thread.join();
    return results;
}

// `success` is what a unit that came through is told: a verify that matched
// proves no byte, and says only "consistent".
ExitCode summarise(Context &context, const std::vector<UnitResult> &results, Json document,
                   std::string_view success = resultName(ExitCode::Success))
{
    ExitCode code = ExitCode::Success;
    Json units = Json::array();
    for (const UnitResult &result : results) {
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
    if (code == ExitCode::Interrupted)
        context.console.error("interrupted: the units named so were stopped at a safe point, never inside a flash "
                              "stream, with work left undone");
    return code;
}

// --- update -----------------------------------------------------------------------

// Asks on the terminal whether to start a microcontroller write; one question
// at a time, whichever unit asks.
bool askMicrocontrollerWrite(Console &console, const std::string &device)
{
    static std::mutex asking;
    std::lock_guard lock(asking);
    console.note(device + ": the microcontroller write is offered. Start it now? Do not switch the unit off "
                          "until its LED stops blinking. [y/N]");
    char answer[16] = {};
    if (!std::fgets(answer, sizeof answer, stdin))
        return false;
    return answer[0] == 'y' || answer[0] == 'Y';
}

// A command refused, or ended, before any unit was worked on: the message,
// and the JSON document with the error's kind.
ExitCode endBeforeUnits(Context &context, Json document, ExitCode code, std::string_view kind,
                        const std::string &text)
{
    context.console.error(text);
    document["exitCode"] = value(code);
    document["error"] = Json{{"kind", kind}, {"text", text}};
    context.console.document(jsonText(document));
    return code;
}

ExitCode endBeforeUnits(Context &context, Json document, const Error &error)
{
    return endBeforeUnits(context, std::move(document), exitCodeOf(error.kind), kdm::sequence::kindName(error.kind),
                          error.text);
}

// Every warning of a package's plan, the package's own first, each once.
Json planWarnings(const operations::PackagePlan &plan)
{
    Json warnings = jsonStrings(plan.package.warnings);
    for (const operations::RecordPlan &record : plan.records)
        for (const std::string &warning : record.warnings)
            warnings.push_back("record " + std::to_string(record.number) + ": " + warning);
    return warnings;
}

// Every warning of a package's plan on standard error, and as JSON.
Json warnAbout(Context &context, const fs::path &package, const operations::PackagePlan &plan)
{
    Json warnings = planWarnings(plan);
    for (const Json &warning : warnings)
        context.console.warning(operations::displayedPath(package) + ": " + warning.get<std::string>());
    return warnings;
}

// What update refuses of a plan, before anything is sent: the first record
// problem, a package with nothing to run, and with --strict what the first
// record's warnings say it refuses (unsound hex-record lines, bytes written
// into a sector the record does not erase).
std::optional<Error> refusalOf(const fs::path &package, const operations::PackagePlan &plan, bool strict)
{
    if (std::optional<Error> problem = operations::firstProblem(plan))
        return problem;
    if (plan.package.knownRecords == 0)
        return kdm::sequence::failure(ErrorKind::Refused, "the package " + operations::displayedPath(package) +
                                                              " is refused, nothing was sent: it holds no record "
                                                              "of a known kind");
    if (strict)
        for (const operations::RecordPlan &record : plan.records)
            if (!record.strictRefusals.empty())
                return kdm::sequence::failure(ErrorKind::Refused,
                                              "the package is refused, nothing was sent (--strict): record " +
                                                  std::to_string(record.number) + ", " + record.image + ", " +
                                                  record.strictRefusals.front(),
                                              record.image);
    return std::nullopt;
}

std::string hexText(std::span<const std::uint8_t> bytes)
{
    std::string text;
    for (const std::uint8_t byte : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned>(byte));
        text += pair;
    }
    return text;
}

std::string sha256Text(std::string_view text)
{
    return hexText(platform::sha256(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(text.data()), text.size())));
}

// The digest of everything a plan writes: SHA-256 over, for the package text
// and then each record's bytes as sent (none for a record that sends none),
// the part's length as 8 bytes, most significant first, and the part's own
// SHA-256. Each part takes 40 bytes whatever its length, so no two sequences
// of parts give one message.
std::string planDigest(const operations::PackagePlan &plan)
{
    std::vector<std::uint8_t> message;
    const auto part = [&message](std::span<const std::uint8_t> bytes) {
        for (int shift = 56; shift >= 0; shift -= 8)
            message.push_back(static_cast<std::uint8_t>(std::uint64_t(bytes.size()) >> shift));
        const std::array<std::uint8_t, 32> digest = platform::sha256(bytes);
        message.insert(message.end(), digest.begin(), digest.end());
    };
    const std::string &text = plan.package.text;
    part(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(text.data()), text.size()));
    for (const operations::RecordPlan &record : plan.records)
        part(record.sent());
    return hexText(platform::sha256(message));
}

// A plan read once before any unit is touched: every unit of a run, and of a
// watch, sends its bytes.
struct SharedPlan {
    std::shared_ptr<const operations::PackagePlan> plan;
    std::string digest;
};

// Runs the package on one unit whose presence it checks first. The
// microcontroller write is sent with --mcu-write, asked for when `interactive`.
Finished updateUnit(Context &context, const operations::PackagePlan &plan, bool interactive, kdm::DeviceLink &link,
                    DirectHost &host, Console::Unit &output, UnitResult &result)
{
    const Invocation &invocation = context.invocation;
    // The check's texts are told only once it is known that another
    // program did not keep the unit from answering.
    std::vector<std::pair<bool, std::string>> presenceTexts;
    DirectHost presence(&context.stop);
    presence.onStatus = [&](std::string_view text) { presenceTexts.emplace_back(false, text); };
    presence.onVerdict = [&](std::string_view text) { presenceTexts.emplace_back(true, text); };
    const Finished present = operations::presenceCheck(link, presence);
    if (!present.failedWith(ErrorKind::HeldElsewhere))
        for (const auto &[verdict, text] : presenceTexts)
            verdict ? output.verdict(text) : output.status(text);
    if (!present)
        return present;
    operations::UpdateState state;
    operations::UpdateRun run(link, host, state);
    std::string microcontroller = "not offered";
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
    if (outcome && (microcontroller == "skipped" || microcontroller == "refused"))
        result.undone = "the microcontroller write was not sent" +
                        std::string(microcontroller == "refused" ? ": another program held the unit" : "") +
                        " (kdmctl update --mcu-write sends it)";
    if (!outcome && !outcome.error().subject.empty())
        result.details["image"] = outcome.error().subject;
    // A record that failed on the unit names its image, then why, in
    // kdmctl's own language; the unit's status line, in the user's, has
    // gone by as a note.
    const bool recordFailed = !outcome && !outcome.error().subject.empty() &&
                              (outcome.error().kind == ErrorKind::NoAnswer ||
                               outcome.error().kind == ErrorKind::WrongAnswer);
    if (recordFailed)
        return kdm::sequence::failure(outcome.error().kind,
                                      "writing " + outcome.error().subject + " failed: " + outcome.error().text,
                                      outcome.error().subject);
    return outcome;
}

// Everything update checks before a unit is touched, into `planned`; the
// refusal's end when it refuses.
std::optional<ExitCode> refuseBeforeUnits(Context &context, const fs::path &package, Json &document,
                                          SharedPlan &planned)
{
    kdm::sequence::Outcome<operations::PackagePlan> plan = operations::planPackage(
        package, {context.invocation.options.truncate, [&context] { return context.stop.load(); }});
    if (!plan)
        return endBeforeUnits(context, document, plan.error());
    planned.digest = planDigest(*plan);
    document["planSha256"] = planned.digest;
    document["warnings"] = warnAbout(context, package, *plan);
    if (const std::optional<Error> refusal = refusalOf(package, *plan, context.invocation.options.strict))
        return endBeforeUnits(context, document, *refusal);
    planned.plan = std::make_shared<const operations::PackagePlan>(std::move(plan).value());
    return std::nullopt;
}

ExitCode update(Context &context)
{
    const Invocation &invocation = context.invocation;
    const fs::path package = operations::pathFromUtf8(invocation.operands[0]);
    Json document{{"command", "update"}, {"package", invocation.operands[0]}};
    // Every image is read and checked before any unit is touched.
    SharedPlan planned;
    if (const std::optional<ExitCode> refused = refuseBeforeUnits(context, package, document, planned))
        return *refused;
    const Selection selection = selectUnits(context.transport, kdm::KdmupdateIdentities, invocation.options.devices,
                                            invocation.options.all);
    if (selection.failure != ExitCode::Success)
        return endBeforeUnits(context, document, selection.failure, kindName(selection.failure), selection.message);
    const bool interactive = platform::isTerminal(platform::Stream::Input) && !invocation.options.json;
    const auto results = forEachUnit(
        context, selection.paths, kdm::KdmupdateIdentities,
        [&](kdm::DeviceLink &link, DirectHost &host, Console::Unit &output, UnitResult &result) {
            return updateUnit(context, *planned.plan, interactive, link, host, output, result);
        });
    return summarise(context, results, document);
}

// --- update --watch -----------------------------------------------------------------

// "2026-12-13T09:41:07.123Z"
std::string utcText(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
    std::tm parts{};
    static std::mutex clock; // gmtime's result is shared
    {
        std::lock_guard lock(clock);
        parts = *std::gmtime(&seconds);
    }
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(millis));
    return text;
}

ExitCode watchUpdate(Context &context)
{
    const Invocation &invocation = context.invocation;
    const fs::path package = operations::pathFromUtf8(invocation.operands[0]);
    Json document{{"command", "update"}, {"package", invocation.operands[0]}};
    SharedPlan planned;
    if (const std::optional<ExitCode> refused = refuseBeforeUnits(context, package, document, planned))
        return *refused;
    // The log names the package by its digest, what ran whatever its name,
    // and by its absolute path: a log read later, elsewhere, names the file.
    std::error_code unresolved;
    const std::string packagePath = operations::displayedPath(fs::absolute(package, unresolved));
    // The package file's own digest, beside the plan's.
    const std::string digest = sha256Text(planned.plan->package.text);
    std::ofstream log;
    if (!invocation.options.logFile.empty()) {
        const fs::path logPath = operations::pathFromUtf8(invocation.options.logFile);
        std::error_code unknown;
        // Windows refuses a folder as "access denied": the reason is told as it is.
        const bool folder = fs::is_directory(logPath, unknown);
        if (!folder)
            log.open(logPath, std::ios::binary | std::ios::app);
        if (!log.is_open())
            return endBeforeUnits(context, document,
                                  kdm::sequence::failure(ErrorKind::FileError,
                                                         "cannot open the log " + invocation.options.logFile +
                                                             " to append to it: " +
                                                             (folder ? "it is a folder" : kdm::systemReason(errno)),
                                                         invocation.options.logFile));
    }
    std::string whyNot;
    const std::unique_ptr<kdm::UnitEvents> events = context.watchUnits(whyNot);
    if (!events)
        return endBeforeUnits(context, document, ExitCode::NoUnit, kindName(ExitCode::NoUnit), whyNot);

    const WatchFilter filter{kdm::KdmupdateIdentities, invocation.options.ports, invocation.options.serialPrefixes};
    const auto work = [&](const kdm::UnitEvent &arrival) {
        const std::string &path = arrival.interface.path;
        auto update = [&](kdm::DeviceLink &link, DirectHost &host, Console::Unit &output, UnitResult &result) {
            // Nobody stands at a station's terminal to answer: --mcu-write or nothing.
            return updateUnit(context, *planned.plan, false, link, host, output, result);
        };
        const UnitResult result =
            runUnit(context, path, kdm::KdmupdateIdentities, context.console.unit(path), update);
        UnitRun run{result.code, {}, {}, result.undone};
        if (const auto error = result.details.find("error"); error != result.details.end()) {
            run.errorKind = error->value("kind", "");
            run.errorText = error->value("text", "");
        }
        return run;
    };
    std::string logError; // why the log stopped taking lines: none is written after a failed one
    const auto logLine = [&](const Json &line) {
        if (logError.empty() && !(log << line.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n'
                                      << std::flush))
            logError = "cannot write the log " + invocation.options.logFile + ": " + kdm::systemReason(errno);
        return logError;
    };
    const auto record = [&](const FinishedRun &finished) -> std::string {
        if (!log.is_open())
            return {};
        Json line{{"start", utcText(finished.start)},
                  {"end", utcText(finished.end)},
                  {"device", finished.arrival.interface.path},
                  {"port", finished.arrival.port},
                  {"serial", finished.arrival.interface.serial},
                  {"package", packagePath},
                  {"sha256", digest},
                  {"planSha256", planned.digest},
                  {"result", finished.result()},
                  {"pulledOut", finished.unplugged}};
        if (!finished.run.errorKind.empty())
            line["error"] = Json{{"kind", finished.run.errorKind}, {"text", finished.run.errorText}};
        if (!finished.run.undone.empty())
            line["undone"] = finished.run.undone;
        return logLine(line);
    };
    // Where standard output is gone, the log keeps the summary.
    const auto ended = [&](const std::string &summary) {
        if (log.is_open())
            logLine(Json{{"end", utcText(std::chrono::system_clock::now())}, {"summary", summary}});
    };
    Watch watch(*events, context.console, context.stop, filter, work, record, ended);
    return watch.run();
}

// --- check and verify ---------------------------------------------------------------

std::string hex4(std::uint16_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
    return text;
}


Json jsonOf(const operations::RecordPlan &record)
{
    Json entry{{"record", static_cast<int>(record.number)}, {"kind", record.kind}, {"known", record.known}};
    if (record.known) {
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

ExitCode check(Context &context)
{
    const Invocation &invocation = context.invocation;
    const fs::path package = operations::pathFromUtf8(invocation.operands[0]);
    Json document{{"command", "check"}, {"package", invocation.operands[0]}};
    const kdm::sequence::Outcome<operations::PackagePlan> plan = operations::planPackage(
        package, {invocation.options.truncate, [&context] { return context.stop.load(); }});
    if (!plan)
        return endBeforeUnits(context, document, plan.error());
    Json records = Json::array();
    for (const operations::RecordPlan &record : plan->records) {
        records.push_back(jsonOf(record));
        if (!record.known) {
            context.console.result("record " + std::to_string(record.number) + ": " + record.kind + ": no known kind");
            continue;
        }
        std::string line = "record " + std::to_string(record.number) + ": " + record.kind + " " + record.image;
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
    const std::string digest = planDigest(*plan);
    context.console.result("plan digest " + digest);
    document["planSha256"] = digest;
    const std::optional<Error> refusal = refusalOf(package, *plan, invocation.options.strict);
    const bool found = refusal || plan->warned();
    if (refusal)
        context.console.result("update would refuse it: " + refusal->text);
    else
        context.console.result(found ? "update would run it, with the warnings above" : "update would run it");
    document["records"] = records;
    document["warnings"] = planWarnings(*plan);
    if (refusal)
        document["refusal"] = jsonOf(*refusal);
    const ExitCode code = found ? ExitCode::UnitFailure : ExitCode::Success;
    document["exitCode"] = value(code);
    context.console.document(jsonText(document));
    return code;
}

ExitCode verify(Context &context)
{
    const Invocation &invocation = context.invocation;
    const fs::path package = operations::pathFromUtf8(invocation.operands[0]);
    Json document{{"command", "verify"}, {"package", invocation.operands[0]}};
    const kdm::sequence::Outcome<operations::PackagePlan> plan =
        operations::planPackage(package, {true, [&context] { return context.stop.load(); }});
    if (!plan)
        return endBeforeUnits(context, document, plan.error());
    document["planSha256"] = planDigest(*plan);
    for (const operations::RecordPlan &record : plan->records)
        if (!record.problems.empty())
            return endBeforeUnits(context, document,
                                  kdm::sequence::failure(ErrorKind::Refused, "nothing to compare with: " + record.image +
                                                                                 ": " + record.problems.front(),
                                                         record.image));
    const Selection selection = selectUnits(context.transport, kdm::KdmupdateIdentities, invocation.options.devices,
                                            invocation.options.all);
    if (selection.failure != ExitCode::Success)
        return endBeforeUnits(context, document, selection.failure, kindName(selection.failure), selection.message);
    const auto results = forEachUnit(
        context, selection.paths, kdm::KdmupdateIdentities,
        [&](kdm::DeviceLink &link, DirectHost &host, Console::Unit &output, UnitResult &result) -> Finished {
            Json records = Json::array();
            Finished outcome = kdm::sequence::Done{};
            for (const operations::RecordPlan &record : plan->records) {
                if (!record.known)
                    continue;
                // What a later record writes over is not what the unit holds after the package.
                if (const std::optional<std::size_t> later = operations::overwrittenBy(*plan, record)) {
                    records.push_back(Json{{"record", static_cast<int>(record.number)},
                                               {"image", record.image},
                                               {"overwrittenBy", static_cast<int>(*later)}});
                    output.status("record " + std::to_string(record.number) + " " + record.image +
                                  ": written over by record " + std::to_string(*later) + ", not compared");
                    continue;
                }
                if (context.stop)
                    return kdm::sequence::failure(ErrorKind::Interrupted,
                                                  "stopped before record " + std::to_string(record.number));
                const Finished compared = operations::verifyRecord(link, host, record);
                Json entry{{"record", static_cast<int>(record.number)},
                                  {"image", record.image},
                                  {"consistent", compared.ok()}};
                if (!compared)
                    entry["error"] = jsonOf(compared.error());
                records.push_back(entry);
                output.status("record " + std::to_string(record.number) + " " + record.image + ": " +
                              (compared ? "consistent with the package" : compared.error().text));
                if (!compared && outcome)
                    outcome = compared;
                if (compared.failedWith(ErrorKind::NoAnswer) || compared.failedWith(ErrorKind::HeldElsewhere))
                    break; // the unit that does not answer one record answers none
            }
            result.details["records"] = records;
            return outcome;
        });
    return summarise(context, results, document, "consistent with the package");
}

// --- download ---------------------------------------------------------------------

// A file to write into the flash, refused before anything is sent when it
// cannot be: missing, a folder, empty, unreadable, or larger than the flash
// takes from one file unless `truncate`.
Finished downloadableFile(const fs::path &file, bool truncate)
{
    const std::string shown = operations::displayedPath(file);
    kdm::flash::ImageFile image;
    if (!image.open(file))
        return kdm::sequence::failure(ErrorKind::FileError,
                                      "the file " + shown + " is refused, nothing was sent: " + image.error(), shown);
    if (image.length() == 0)
        return kdm::sequence::failure(ErrorKind::Refused, "the file " + shown + " is refused, nothing was sent: it is empty",
                                      shown);
    if (image.fullLength() > kdm::flash::MaxImageBytes && !truncate)
        return kdm::sequence::failure(ErrorKind::Refused,
                                      "the file " + shown + " is refused, nothing was sent: it holds " +
                                          std::to_string(image.fullLength()) + " bytes, more than the " +
                                          std::to_string(kdm::flash::MaxImageBytes) +
                                          " (1 MiB) the flash takes; --truncate writes its first 1 MiB",
                                      shown);
    std::array<std::uint8_t, 1> first{};
    if (!image.read(first))
        return kdm::sequence::failure(ErrorKind::FileError,
                                      "the file " + shown + " is refused, nothing was sent: " + image.error(), shown);
    return kdm::sequence::Done{};
}

ExitCode download(Context &context)
{
    const Invocation &invocation = context.invocation;
    const fs::path file = operations::pathFromUtf8(invocation.operands[0]);
    Json document{{"command", "download"}, {"file", invocation.operands[0]}, {"address", operations::CommandFileAddress}};
    if (const Finished usable = downloadableFile(file, invocation.options.truncate); !usable)
        return endBeforeUnits(context, document, usable.error());
    if (std::error_code error; invocation.options.truncate && fs::file_size(file, error) > kdm::flash::MaxImageBytes)
        context.console.warning(invocation.operands[0] + " holds more than 1 MiB: only its first 1 MiB is written (--truncate)");
    const Selection selection =
        selectUnits(context.transport, kdm::KdmtoolIdentities, invocation.options.devices, invocation.options.all);
    if (selection.failure != ExitCode::Success)
        return endBeforeUnits(context, document, selection.failure, kindName(selection.failure), selection.message);
    const auto results = forEachUnit(context, selection.paths, kdm::KdmtoolIdentities,
                                     [&](kdm::DeviceLink &link, DirectHost &host, Console::Unit &,
                                         UnitResult &) -> Finished {
                                         // A download runs to its verdict whatever a stop request says:
                                         // once verified, it is done.
                                         return operations::downloadCommandFile(link, host, file,
                                                                                operations::CommandFileAddress);
                                     });
    return summarise(context, results, document);
}

// --- one unit ------------------------------------------------------------------------

// The unit a single-unit command works on, or the outcome that there is none.
struct OneUnit {
    std::unique_ptr<UnitLink> link;
    ExitCode failure = ExitCode::Success;
    std::string path;
};

OneUnit oneUnit(Context &context)
{
    const Selection selection =
        selectUnits(context.transport, kdm::KdmtoolIdentities, context.invocation.options.devices, false);
    if (selection.failure != ExitCode::Success) {
        context.console.error(selection.message);
        return {nullptr, selection.failure, {}};
    }
    const std::string &path = selection.paths.front();
    auto link = std::make_unique<UnitLink>(context.transport, path, kdm::KdmtoolIdentities);
    if (!link->opened()) {
        context.console.error(path + " could not be opened");
        return {nullptr, ExitCode::CannotOpen, path};
    }
    return {std::move(link), ExitCode::Success, path};
}

// A one-unit command's outcome: its message on standard error, its exit status.
ExitCode endOfOneUnit(Context &context, const OneUnit &unit, const Finished &outcome)
{
    if (outcome)
        return ExitCode::Success;
    context.console.error(messageOf(unit.path, outcome.error()));
    return exitCodeOf(outcome.error().kind);
}

// The first of a command's steps that failed.
Finished firstFailure(std::initializer_list<const Finished *> steps)
{
    for (const Finished *step : steps)
        if (!*step)
            return *step;
    return kdm::sequence::Done{};
}

bool endsWith(std::string text, std::string_view suffix)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text.ends_with(suffix);
}

ExitCode capture(Context &context)
{
    const std::string &fileText = context.invocation.operands[0];
    const fs::path file = operations::pathFromUtf8(fileText);
    const bool png = endsWith(fileText, ".png");
    if (!png && !endsWith(fileText, ".bmp"))
        return endBeforeUnits(context, {{"command", "capture"}}, ExitCode::Usage, kindName(ExitCode::Usage),
                              "capture writes OUT.bmp or OUT.png");
    Json document{{"command", "capture"}, {"file", fileText}};
    // A frame that could not be saved is not captured at all.
    if (const Finished writable = operations::checkWritable(file); !writable)
        return endBeforeUnits(context, document, writable.error());
    OneUnit unit = oneUnit(context);
    if (!unit.link)
        return unit.failure;
    kdm::DeviceLink &link = unit.link->link();
    Console::Unit &output = context.console.unit(unit.path);
    DirectHost host(&context.stop);
    connect(host, output);

    operations::CaptureState capture;
    Finished outcome = operations::prepareCapture(link);
    if (outcome) {
        const Finished captured = operations::captureFrame(link, host, capture);
        const Finished ended = operations::endCapture(link, 0);
        outcome = firstFailure({&captured, &ended});
    }
    if (outcome) {
        const operations::CaptureGeometry &geometry = capture.captureGeometry;
        outcome = png ? writePng(file, geometry.CaptureWidth, geometry.CaptureHeight, capture.FrameBuffer)
                      : operations::WriteBitmapFile(file, geometry.CaptureWidth, geometry.CaptureHeight,
                                                    capture.FrameBuffer);
        document["width"] = geometry.CaptureWidth;
        document["height"] = geometry.CaptureHeight;
        if (outcome)
            context.console.result(fileText + ": " + operations::frameSizeText(geometry));
    }
    if (outcome.failedWith(ErrorKind::Interrupted))
        outcome = kdm::sequence::failure(ErrorKind::Interrupted,
                                         outcome.error().text + "; nothing was saved");
    const ExitCode code = endOfOneUnit(context, unit, outcome);
    if (!outcome) {
        document["message"] = messageOf(unit.path, outcome.error());
        document["result"] = outcome.failedWith(ErrorKind::Interrupted) ? "interrupted" : "failed";
        document["error"] = jsonOf(outcome.error());
    } else {
        document["result"] = "done";
    }
    if (output.percent())
        document["percent"] = *output.percent();
    document["exitCode"] = value(code);
    context.console.document(jsonText(document));
    return code;
}

ExitCode key(Context &context)
{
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

ExitCode timing(Context &context)
{
    const std::vector<std::string> &operands = context.invocation.operands;
    const std::string &action = operands[0];
    // What is wrong with the command line or a file is found before the unit is touched.
    const operations::TimingParameter *parameter = nullptr;
    int newValue = 0;
    std::optional<operations::TimingAdjustment::FileBlock> block;
    if (action == "set") {
        for (const operations::TimingParameter &p : operations::TimingParameters)
            if (operands[1] == p.name)
                parameter = &p;
        if (!parameter) {
            context.console.error("no timing parameter named " + operands[1]);
            return ExitCode::Usage;
        }
        const auto parsed = number(operands[2]);
        if (!parsed || *parsed < 0 || *parsed > parameter->maximum) {
            context.console.error((parsed ? "the value " + operands[2] + " is out of range: "
                                          : operands[2] + " is no number: ") +
                                  operands[1] + " takes a value from 0 to " + std::to_string(parameter->maximum));
            return ExitCode::Usage;
        }
        newValue = *parsed;
    } else if (action == "load") {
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
    if (!opening && action != "get" && !opening.failedWith(ErrorKind::HeldElsewhere))
        outcome = kdm::sequence::failure(opening.error().kind, opening.error().text + "; nothing was written");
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
        outcome = changed ? Finished(kdm::sequence::Done{}) : Finished(changed.error());
    } else if (opening && action == "save") {
        outcome = timing.saveFile(operations::pathFromUtf8(operands[1]));
    } else if (opening && action == "load") {
        outcome = timing.writeFileBlock(block, host);
        const Finished concluded = timing.concludeWrites();
        if (outcome.failedWith(ErrorKind::Interrupted))
            outcome = kdm::sequence::failure(ErrorKind::Interrupted,
                                             "interrupted during the writes; they were concluded");
        else if (outcome)
            outcome = concluded;
    }
    const Finished closed = timing.closeAccess();
    return endOfOneUnit(context, unit, firstFailure({&outcome, &closed}));
}

ExitCode image(Context &context)
{
    const std::vector<std::string> &operands = context.invocation.operands;
    int slot = 0;
    if (operands[0] != "play") {
        const auto parsed = number(operands[1]);
        if (!parsed || *parsed < 1 || *parsed > kdm::protocol::StoredImageSlots) {
            context.console.error("the slot is a number from 1 to 4");
            return ExitCode::Usage;
        }
        slot = *parsed - 1;
    }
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

ExitCode runCommandOnly(Context &context)
{
    const std::string &command = context.invocation.command;
    if (command == "list")
        return list(context);
    if (command == "update" && context.invocation.options.watch)
        return watchUpdate(context);
    if (command == "update")
        return update(context);
    if (command == "check")
        return check(context);
    if (command == "verify")
        return verify(context);
    if (command == "download")
        return download(context);
    if (command == "capture")
        return capture(context);
    if (command == "key")
        return key(context);
    if (command == "timing")
        return timing(context);
    return image(context);
}

} // namespace

std::string failureDocument(const std::string &command, ExitCode code, const std::string &message)
{
    Json document{{"exitCode", value(code)}};
    if (!command.empty())
        document["command"] = command;
    if (code != ExitCode::Success)
        document["error"] = Json{{"kind", kindName(code)}, {"text", message}};
    return jsonText(document);
}

ExitCode runCommand(Context &context)
{
    const ExitCode code = runCommandOnly(context);
    // With --json every run gives one document, whatever ended it.
    if (context.invocation.options.json && !context.console.documentWritten())
        context.console.document(failureDocument(context.invocation.command, code, context.console.lastError()));
    // Output that never reached its reader must not pass for a run that said all.
    return context.console.outputLost() ? worse(code, ExitCode::OutputLost) : code;
}

} // namespace kdmctl
