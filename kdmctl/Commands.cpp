#include "Commands.h"

#include "Units.h"

#include "devicelink/UnitAccess.h"
#include "flash/ImageFile.h"
#include "flash/UpdatePackage.h"
#include "kdmtool/BitmapFile.h"
#include "kdmtool/CaptureSequences.h"
#include "kdmtool/CommandFileDownload.h"
#include "kdmtool/RemoteKey.h"
#include "kdmtool/TimingAdjustment.h"
#include "kdmupdate/PackageText.h"
#include "kdmupdate/UpdateRun.h"
#include "protocol/UnitProtocol.h"
#include "sequence/DirectHost.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace kdmctl {

namespace {

namespace fs = std::filesystem;
using kdm::sequence::DirectHost;

// Both programs' identities: what list shows.
constexpr std::array<kdm::UsbIdentity, 2> AnyIdentity{kdm::Kdm9Identity, kdm::Kdm9LoaderIdentity};

QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string jsonText(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Indented).trimmed().toStdString();
}

QJsonArray jsonStrings(const std::vector<std::string> &texts)
{
    QJsonArray array;
    for (const std::string &text : texts)
        array.append(qs(text));
    return array;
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

// What a unit said last: its verdict, else its last step.
std::string lastText(const Console::Unit &unit)
{
    if (!unit.verdicts().empty())
        return unit.verdicts().back();
    return unit.statuses().empty() ? std::string("no answer") : unit.statuses().back();
}

// Another program held the unit while this command ran, so what it refused
// was not sent: the outcome becomes busy, with a message naming that program,
// unless it was interrupted or is busy already.
void markBusy(const kdm::DeviceLink &link, const std::string &device, ExitCode &code, std::string &message)
{
    const std::optional<kdm::OtherProcess> &other = link.heldElsewhere();
    if (!other || code == ExitCode::Interrupted || code == ExitCode::Busy)
        return;
    code = ExitCode::Busy;
    message = device + " is busy: another program" +
              (other->pid > 0 ? " (process " + std::to_string(other->pid) + ")" : std::string()) +
              " holds it for a flash download or update, and the commands it refused were not sent. Try again when "
              "that program has finished.";
}

// The worse of two outcomes: an interrupt over everything, a failure over success.
ExitCode worse(ExitCode a, ExitCode b)
{
    if (a == ExitCode::Interrupted || b == ExitCode::Interrupted)
        return ExitCode::Interrupted;
    return value(a) >= value(b) ? a : b;
}

// --- list -------------------------------------------------------------------

ExitCode list(Context &context)
{
    const std::vector<ListedUnit> units = listUnits(context.transport, AnyIdentity);
    QJsonArray listed;
    ExitCode code = units.empty() ? ExitCode::NoUnit : ExitCode::Success;
    for (const ListedUnit &unit : units) {
        const std::string identity = identityText(*unit.interface.identity);
        QJsonObject entry{{"path", qs(unit.interface.path)},
                          {"identity", qs(identity)},
                          {"product", qs(unit.interface.product)},
                          {"serial", qs(unit.interface.serial)},
                          {"openable", unit.openable}};
        std::string line = unit.interface.path + "  " + identity + "  " +
                           (unit.interface.product.empty() ? "-" : unit.interface.product) + "  " +
                           (unit.interface.serial.empty() ? "-" : unit.interface.serial) + "  ";
        if (unit.openable) {
            line += "can be opened";
        } else {
            entry["error"] = qs(unit.error);
            entry["advice"] = qs(kdm::accessAdvice(unit.error));
            line += "cannot be opened: " + unit.error + ". " + kdm::accessAdvice(unit.error);
            code = ExitCode::CannotOpen;
        }
        listed.append(entry);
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
    std::string message;
    QJsonObject details;
};

// Runs `work` for every selected unit, each on a thread of its own with its
// own link, and collects their results.
template <typename Work>
std::vector<UnitResult> forEachUnit(Context &context, const std::vector<std::string> &paths,
                                    std::span<const kdm::UsbIdentity> identities, Work work)
{
    std::vector<UnitResult> results(paths.size());
    auto runOne = [&](std::size_t index) {
        UnitResult &result = results[index];
        result.device = paths[index];
        UnitLink unit(context.transport, paths[index], identities);
        if (!unit.opened()) {
            result.code = ExitCode::CannotOpen;
            result.message = paths[index] + " could not be opened";
            return;
        }
        Console::Unit &output = context.console.unit(paths[index]);
        DirectHost host(&context.stop);
        connect(host, output);
        host.onWritingFlash = context.keepAwake;
        work(unit.link(), host, output, result);
        markBusy(unit.link(), paths[index], result.code, result.message);
        if (result.code == ExitCode::Busy)
            result.details["heldBy"] = unit.link().heldElsewhere()->pid;
        result.details["statuses"] = jsonStrings(output.statuses());
        result.details["verdicts"] = jsonStrings(output.verdicts());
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

ExitCode summarise(Context &context, const std::vector<UnitResult> &results, QJsonObject document)
{
    ExitCode code = ExitCode::Success;
    QJsonArray units;
    for (const UnitResult &result : results) {
        code = worse(code, result.code);
        QJsonObject entry = result.details;
        entry["device"] = qs(result.device);
        entry["exitCode"] = value(result.code);
        entry["result"] = result.code == ExitCode::Success ? "ok" : "failed";
        if (!result.message.empty())
            entry["message"] = qs(result.message);
        units.append(entry);
        if (result.code == ExitCode::Success)
            context.console.result(result.device + ": ok");
        else
            context.console.error(result.device + ": " + result.message);
    }
    document["units"] = units;
    document["exitCode"] = value(code);
    context.console.document(jsonText(document));
    if (code == ExitCode::Interrupted)
        context.console.error("interrupted: every unit was stopped at a safe point, never inside a flash stream");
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

ExitCode update(Context &context)
{
    const Invocation &invocation = context.invocation;
    const fs::path package = invocation.operands[0];
    // Every image is checked before any unit is touched.
    {
        QFile file(QString::fromStdString(package.string()));
        if (!file.open(QIODevice::ReadOnly)) {
            context.console.error("cannot read the package " + package.string() + ": " +
                                  file.errorString().toStdString());
            return ExitCode::Refused;
        }
        const std::vector<kdm::flash::PackageRecord> records =
            kdm::flash::parsePackage(kdmupdate::decodePackageText(file.readAll()));
        if (const auto problem = kdm::flash::checkPackageImages(records, fs::absolute(package).parent_path())) {
            context.console.error("the package is refused, nothing was sent: " + problem->what + " (" +
                                  kdmupdate::writeErrorText(problem->image) + ")");
            return ExitCode::Refused;
        }
    }
    const Selection selection = selectUnits(context.transport, kdm::KdmupdateIdentities, invocation.options.devices,
                                            invocation.options.all);
    if (selection.failure != ExitCode::Success) {
        context.console.error(selection.message);
        return selection.failure;
    }
    const bool interactive = ::isatty(0) == 1 && !invocation.options.json;
    const auto results = forEachUnit(
        context, selection.paths, kdm::KdmupdateIdentities,
        [&](kdm::DeviceLink &link, DirectHost &host, Console::Unit &output, UnitResult &result) {
            if (!kdmupdate::presenceCheck(link, host)) {
                result.code = ExitCode::NoUnit;
                result.message = "the unit does not answer: switch it on and try again";
                return;
            }
            kdmupdate::UpdateState state;
            kdmupdate::UpdateRun run(link, host, state);
            QString microcontroller = QStringLiteral("not offered");
            run.microcontrollerWriteOffered = [&] {
                const bool send = invocation.options.mcuWrite ||
                                  (interactive && askMicrocontrollerWrite(context.console, output.device()));
                if (send) {
                    kdmupdate::startMicrocontrollerWrite(link);
                    microcontroller = QStringLiteral("sent");
                    context.console.note(output.device() +
                                         ": microcontroller write started: wait until the unit's LED stops blinking");
                } else {
                    microcontroller = QStringLiteral("skipped");
                    context.console.note(output.device() +
                                         ": microcontroller write skipped (kdmctl update --mcu-write sends it)");
                }
            };
            const kdmupdate::UpdateRun::Outcome outcome = run.run(package);
            result.details["microcontrollerWrite"] = microcontroller;
            if (outcome.image)
                result.details["image"] = qs(kdmupdate::displayedPath(*outcome.image));
            using End = kdmupdate::UpdateRun::End;
            switch (outcome.end) {
            case End::Finished:
                break;
            case End::PackageUnreadable:
            case End::Refused:
                result.code = ExitCode::Refused;
                result.message = output.statuses().empty() ? "the package was refused" : output.statuses().back();
                break;
            case End::Failed:
                result.code = ExitCode::UnitFailure;
                result.message = kdmupdate::writeErrorText(*outcome.image);
                break;
            case End::Stopped:
                result.code = ExitCode::Interrupted;
                result.message = "stopped between two records";
                break;
            }
        });
    return summarise(context, results, {{"command", "update"}, {"package", qs(package.string())}});
}

// --- download ---------------------------------------------------------------------

ExitCode download(Context &context)
{
    const Invocation &invocation = context.invocation;
    const fs::path file = invocation.operands[0];
    {
        kdm::flash::ImageFile image;
        if (!image.open(file) || image.length() == 0) {
            context.console.error("the file " + file.string() + " is refused, nothing was sent: it is missing, "
                                  "empty or cannot be read");
            return ExitCode::Refused;
        }
    }
    const Selection selection =
        selectUnits(context.transport, kdm::KdmtoolIdentities, invocation.options.devices, invocation.options.all);
    if (selection.failure != ExitCode::Success) {
        context.console.error(selection.message);
        return selection.failure;
    }
    const auto results = forEachUnit(context, selection.paths, kdm::KdmtoolIdentities,
                                     [&](kdm::DeviceLink &link, DirectHost &host, Console::Unit &output,
                                         UnitResult &result) {
                                         const bool verified = kdmtool::downloadCommandFile(
                                             link, host, file, kdmtool::CommandFileAddress);
                                         if (!verified) {
                                             result.code = ExitCode::UnitFailure;
                                             result.message = lastText(output);
                                         } else if (context.stop) {
                                             result.code = ExitCode::Interrupted;
                                             result.message = "the download was finished and verified first";
                                         }
                                     });
    return summarise(context, results,
                     {{"command", "download"}, {"file", qs(file.string())}, {"address", kdmtool::CommandFileAddress}});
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

// A one-unit command's outcome, told as busy when another program held the unit.
ExitCode endOfOneUnit(Context &context, const OneUnit &unit, ExitCode code)
{
    std::string busy;
    markBusy(unit.link->link(), unit.path, code, busy);
    if (!busy.empty())
        context.console.error(busy);
    return code;
}

bool endsWith(std::string text, std::string_view suffix)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text.ends_with(suffix);
}

// A PNG of the frame, replacing `file` only once it is whole.
bool writePng(const fs::path &file, const kdmtool::CaptureState &capture)
{
    const kdmtool::CaptureGeometry &geometry = capture.captureGeometry;
    const QImage image(capture.FrameBuffer.data(), geometry.CaptureWidth, geometry.CaptureHeight,
                       geometry.CaptureWidth * 3, QImage::Format_BGR888);
    QSaveFile out(QString::fromStdString(file.string()));
    return out.open(QIODevice::WriteOnly) && image.save(&out, "PNG") && out.commit();
}

ExitCode capture(Context &context)
{
    const fs::path file = context.invocation.operands[0];
    const bool png = endsWith(file.string(), ".png");
    if (!png && !endsWith(file.string(), ".bmp")) {
        context.console.error("capture writes OUT.bmp or OUT.png");
        return ExitCode::Usage;
    }
    OneUnit unit = oneUnit(context);
    if (!unit.link)
        return unit.failure;
    kdm::DeviceLink &link = unit.link->link();
    DirectHost host(&context.stop);
    connect(host, context.console.unit(unit.path));

    QJsonObject document{{"command", "capture"}, {"file", qs(file.string())}};
    ExitCode code = ExitCode::Success;
    std::string message;
    kdmtool::CaptureState capture;
    if (!kdmtool::prepareCapture(link)) {
        code = ExitCode::UnitFailure;
        message = "the unit's FPGA selection is not B2: set it to B2 and restart the unit";
    } else {
        const kdmtool::CaptureEnd end = kdmtool::captureFrame(link, host, capture);
        kdmtool::endCapture(link, 0);
        switch (end) {
        case kdmtool::CaptureEnd::Completed: {
            const kdmtool::CaptureGeometry &geometry = capture.captureGeometry;
            const bool written = png ? writePng(file, capture)
                                     : kdmtool::WriteBitmapFile(file, geometry.CaptureWidth, geometry.CaptureHeight,
                                                                capture.FrameBuffer) ==
                                           kdmtool::BitmapWriteOutcome::Written;
            document["width"] = geometry.CaptureWidth;
            document["height"] = geometry.CaptureHeight;
            if (!written) {
                code = ExitCode::Refused;
                message = "cannot write " + file.string();
            } else {
                context.console.result(file.string() + ": " + kdmtool::frameSizeText(geometry));
            }
            break;
        }
        case kdmtool::CaptureEnd::Refused:
        case kdmtool::CaptureEnd::UnitSilent:
            code = ExitCode::UnitFailure;
            message = "no input picture, or an unsuitable one (" + kdm::texts::shown(kdmtool::NoPictureText) + ")";
            break;
        case kdmtool::CaptureEnd::Stopped:
            code = ExitCode::Interrupted;
            message = "interrupted after a whole line; nothing was saved";
            break;
        }
    }
    markBusy(link, unit.path, code, message);
    if (!message.empty()) {
        context.console.error(message);
        document["message"] = qs(message);
    }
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
    for (std::uint8_t code : codes) {
        if (context.stop)
            return ExitCode::Interrupted;
        kdmtool::pressRemoteKey(unit.link->link(), code);
    }
    return endOfOneUnit(context, unit, ExitCode::Success);
}

ExitCode timing(Context &context)
{
    const std::vector<std::string> &operands = context.invocation.operands;
    const std::string &action = operands[0];
    // What is wrong with the command line or a file is found before the unit is touched.
    const kdmtool::TimingParameter *parameter = nullptr;
    int newValue = 0;
    std::optional<kdmtool::TimingAdjustment::FileBlock> block;
    if (action == "set") {
        for (const kdmtool::TimingParameter &p : kdmtool::TimingParameters)
            if (operands[1] == p.name)
                parameter = &p;
        if (!parameter) {
            context.console.error("no timing parameter named " + operands[1]);
            return ExitCode::Usage;
        }
        const auto parsed = number(operands[2]);
        if (!parsed || *parsed < 0 || *parsed > parameter->maximum) {
            context.console.error(operands[1] + " takes a value from 0 to " + std::to_string(parameter->maximum));
            return ExitCode::Usage;
        }
        newValue = *parsed;
    } else if (action == "load") {
        kdmtool::TimingAdjustment::FileRead read = kdmtool::TimingAdjustment::readFile(QString::fromStdString(operands[1]));
        if (!read.block) {
            context.console.error("the timing data file is refused, nothing was sent: " + read.error.toStdString());
            return ExitCode::Refused;
        }
        block = read.block;
    }

    OneUnit unit = oneUnit(context);
    if (!unit.link)
        return unit.failure;
    kdm::DeviceLink &link = unit.link->link();
    DirectHost host(&context.stop);
    kdmtool::TimingState state;
    kdmtool::TimingAdjustment timing(link, state);

    using Opening = kdmtool::TimingAdjustment::Opening;
    const Opening opening = timing.readFromUnit(host);
    ExitCode code = ExitCode::Success;
    std::string message;
    markBusy(link, unit.path, code, message);
    if (code == ExitCode::Busy) {
        // a refused reply: nothing read can be trusted, and nothing is written
    } else if (opening == Opening::Interrupted) {
        code = ExitCode::Interrupted;
        message = "interrupted while reading the timing block";
    } else if (opening == Opening::Unaddressable) {
        code = ExitCode::UnitFailure;
        message = "the unit places its timing block past 0xFFFF: nothing read";
    } else if (opening == Opening::Incomplete && action != "get") {
        code = ExitCode::UnitFailure;
        message = "a reply of the unit was lost while reading the timing block: nothing was written";
    } else if (action == "get") {
        QJsonObject parameters;
        for (const kdmtool::TimingParameter &p : kdmtool::TimingParameters) {
            parameters[QString::fromLatin1(p.name)] = timing.value(p);
            context.console.result(std::string(p.name) + " " + std::to_string(timing.value(p)));
        }
        QJsonObject document{{"command", "timing get"}, {"base", state.TimingBase}, {"parameters", parameters}};
        if (opening == Opening::Incomplete) {
            code = ExitCode::UnitFailure;
            message = "a reply of the unit was lost: the values shown as 0 may be wrong";
        }
        document["exitCode"] = value(code);
        context.console.document(jsonText(document));
    } else if (action == "set") {
        if (timing.change(*parameter, newValue) == kdmtool::TimingAdjustment::Change::Refused) {
            code = ExitCode::UnitFailure;
            message = "the unit's timing block cannot be written now";
        }
    } else if (action == "save") {
        if (const std::optional<QString> error = timing.saveFile(QString::fromStdString(operands[1]))) {
            code = ExitCode::Refused;
            message = error->toStdString();
        }
    } else if (action == "load") {
        using Loading = kdmtool::TimingAdjustment::Loading;
        switch (timing.writeFileBlock(block, host)) {
        case Loading::Written:
            break;
        case Loading::Refused:
            code = ExitCode::UnitFailure;
            message = "the unit's timing block cannot be written now";
            break;
        case Loading::Interrupted:
            code = ExitCode::Interrupted;
            message = "interrupted during the writes; they were concluded";
            break;
        }
        timing.concludeWrites();
    }
    timing.closeAccess();
    if (!message.empty())
        context.console.error(message);
    return endOfOneUnit(context, unit, code);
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
    if (operands[0] == "rec") {
        // The capture window's waits count its 100 ms ticks.
        kdmtool::recordIntoSlot(link, slot, [](int ticks) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100) * ticks);
            return true;
        });
    } else if (operands[0] == "show") {
        kdmtool::showStoredImage(link, slot);
    } else {
        kdmtool::showLivePicture(link);
    }
    return endOfOneUnit(context, unit, ExitCode::Success);
}

} // namespace

ExitCode runCommand(Context &context)
{
    const std::string &command = context.invocation.command;
    if (command == "list")
        return list(context);
    if (command == "update")
        return update(context);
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

} // namespace kdmctl
