/*
 * Runs update --watch: the package is planned and checked once, as for a one-off update, an
 * optional log is opened for appending, and the system's unit events are handed to a Watch. The
 * Watch calls work on each accepted arrival's own thread; it opens the listed interface and runs
 * updateUnit without asking anyone. record turns each finished run into one JSON line, and ended
 * adds a closing summary line when standard output is lost. The log's lines share one error
 * string: after one failed write no further line is written, and every later record reports the
 * same reason.
 */
#include "Update.h"

#include "Errors.h"
#include "PlanReport.h"
#include "Watch.h"

#include "devicelink/SystemReason.h"
#include "operations/Files.h"
#include "protocol/UnitProtocol.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>

namespace kdmctl {

namespace fs = std::filesystem;
namespace operations = kdm::operations;
using kdm::sequence::DirectHost;
using kdm::sequence::ErrorKind;

namespace {

// "2026-12-13T09:41:07.123Z"
std::string utcText(std::chrono::system_clock::time_point when)
{
    // to_time_t gives whole seconds; the milliseconds come separately, as the epoch count modulo
    // 1000: 1234567 ms since the epoch gives ".567".
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
    std::tm parts{};
    // gmtime returns a pointer to one buffer shared by all threads; the lock covers both the call
    // and the copy out of it, since unit threads format times at once.
    static std::mutex clock; // gmtime's result is shared
    {
        std::lock_guard lock(clock);
        parts = *std::gmtime(&seconds);
    }
    char text[96];
    // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(millis));
    return text;
}

} // namespace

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
    // The error_code overload keeps a path that cannot be made absolute from throwing.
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
                                                         kdm::sequence::Subject::ofOutput(invocation.options.logFile)));
    }
    std::string whyNot;
    // A null event source comes with its reason in whyNot, and ends the run as NoUnit before any
    // unit.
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
        // The arrival is what the system listed: the unit is opened, not looked for.
        const UnitResult result = runUnit(context, kdm::openUnit(context.transport, arrival.interface),
                                          kdm::KdmupdateIdentities, context.console.unit(path), update);
        // Only the code and the undone text are taken over; error kind and text come from the
        // result's "error" details when there are any and stay empty otherwise, which is how a
        // record tells a done run.
        UnitRun run{result.code, {}, {}, result.undone};
        if (const auto error = result.details.find("error"); error != result.details.end()) {
            run.errorKind = error->value("kind", "");
            run.errorText = error->value("text", "");
        }
        return run;
    };
    std::string logError; // why the log stopped taking lines: none is written after a failed one
    const auto logLine = [&](const Json &line) {
        // Once logError is set the stream is not touched again; each line is flushed so it reaches
        // the file as its run ends.
        if (logError.empty() && !(log << jsonLine(line) << '\n' << std::flush))
            logError = "cannot write the log " + invocation.options.logFile + ": " + kdm::systemReason(errno);
        return logError;
    };
    const auto record = [&](const FinishedRun &finished) -> std::string {
        // Without a log there is nothing to keep: the empty reason counts the record as kept.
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
        // The error and the undone text appear in the line only when the run has them.
        if (!finished.run.errorKind.empty())
            line["error"] = errorObject(finished.run.errorKind, finished.run.errorText);
        if (!finished.run.undone.empty())
            line["undone"] = finished.run.undone;
        return logLine(line);
    };
    // Where standard output is gone, the log keeps the summary.
    const auto ended = [&](const std::string &summary) {
        // Without a log the summary goes nowhere but the console.
        if (log.is_open())
            logLine(Json{{"end", utcText(std::chrono::system_clock::now())}, {"summary", summary}});
    };
    // The Watch is declared after every local its callbacks capture, so it is destroyed first and
    // its destructor joins the unit threads before those locals go.
    Watch watch(*events, context.console, context.stop, filter, work, record, ended);
    return watch.run();
}

} // namespace kdmctl
