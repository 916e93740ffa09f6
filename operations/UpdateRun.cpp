#include "UpdateRun.h"

#include "PackagePlan.h"

#include "devicelink/RefusalGuard.h"
#include "flash/ImageFile.h"
#include "protocol/UnitProtocol.h"


namespace kdm::operations {

namespace {

using sequence::ErrorKind;
using sequence::failure;

constexpr int PresencePauseTicks = 3;

} // namespace

std::string writeErrorText(std::string_view image)
{
    return texts::shown(QT_TRANSLATE_NOOP("kdm", "書き込みエラーが発生しました。(")) + std::string(image) + ")";
}

Finished presenceCheck(DeviceLink &link, sequence::SequenceHost &host)
{
    return guardedExchanges(link, [&]() -> Finished {
        link.LocateDevice();
        link.SendOutputReport(protocol::PresenceQueryReport);
        link.ReceiveInputReport();
        const bool answered = protocol::presenceAnswered(link.ReplyReport());
        static_cast<void>(host.pause(PresencePauseTicks));
        host.setStatus(texts::shown(answered ? UnitRecognisedText : UnitNotRecognisedText));
        host.setVerdict(texts::shown(answered ? ConnectedNormallyText : SwitchOnAndRestartText));
        if (!answered)
            return failure(ErrorKind::NoAnswer, "the unit does not answer: switch it on and try again",
                           sequence::Subject::ofUnit());
        return sequence::Done{};
    });
}

UpdateRun::UpdateRun(DeviceLink &link, sequence::SequenceHost &host, UpdateState &state, flash::ChecksumWait wait)
    : m_link(link), m_host(host), m_state(state), m_wait(std::move(wait))
{
}

Finished UpdateRun::run(const std::filesystem::path &package)
{
    m_host.setVerdict(texts::shown(DoNotSwitchOffText));
    // Every file is read here, once; the records send what was read.
    const sequence::Outcome<PackagePlan> plan =
        planPackage(package, {true, [this] { return m_host.cancelled(); }}, &m_state.ImageBuffer);
    // The package itself could not be had.
    if (!plan && plan.error().subject.is(sequence::Subject::Kind::Package)) {
        m_host.setStatus(texts::shown(flash::FileOpenErrorText));
        return plan.error();
    }
    return ended(plan ? runPlan(*plan) : Finished(plan.error()));
}

Finished UpdateRun::run(const PackagePlan &plan)
{
    m_host.setVerdict(texts::shown(DoNotSwitchOffText));
    return ended(runPlan(plan));
}

Finished UpdateRun::ended(Finished outcome)
{
    // A record that failed, or was refused before anything was sent, is told with its image.
    if (!outcome.ok() && outcome.error().subject.is(sequence::Subject::Kind::Record))
        m_host.setStatus(writeErrorText(outcome.error().subject.path));
    else if (outcome.ok()) // a run that was stopped did not end normally
        m_host.setStatus(texts::shown(UpdateFinishedText));
    return outcome;
}

Finished UpdateRun::runPlan(const PackagePlan &plan)
{
    if (std::optional<sequence::Error> problem = firstProblem(plan))
        return *problem;
    const std::vector<RecordPlan> &records = plan.records;
    // A record's share of the run: the bytes it writes.
    std::vector<sequence::ProgressSteps::Share> shares;
    for (const RecordPlan &record : records)
        shares.push_back({sequence::Progress::Step::Records, double(record.checkedBytes)});
    sequence::ProgressSteps progress(m_host, std::move(shares));
    m_progress = &progress;

    // No other program's command reaches the unit between two records.
    const Finished outcome = guardedExchanges(m_link, [&] {
        const DeviceLink::UnitHold hold = m_link.holdUnit();
        return runRecords(plan);
    });
    m_progress = nullptr;
    return outcome;
}

Finished UpdateRun::runRecords(const PackagePlan &plan)
{
    const std::vector<RecordPlan> &records = plan.records;
    for (m_record = 0; m_record < records.size(); ++m_record) {
        if (m_host.cancelled())
            return failure(ErrorKind::Interrupted, "stopped between two records: " + std::to_string(m_record) +
                                                       " of " + std::to_string(records.size()) + " ran");
        Finished outcome = runRecord(records[m_record], plan.package.records[m_record]);
        if (!outcome) {
            sequence::Error error = outcome.error();
            // Whatever the download said it was about, the run's error is about the record.
            error.subject = sequence::Subject::ofRecord(records[m_record].number, records[m_record].image);
            return error;
        }
    }
    return sequence::Done{};
}

Finished UpdateRun::runRecord(const RecordPlan &record, const flash::PackageRecord &fields)
{
    using flash::RecordKind;
    const std::optional<RecordKind> kind = flash::recordKind(record.kind);
    if (!kind)
        return sequence::Done{}; // a kind the tool does not know does nothing
    m_state.DownloadAddress = static_cast<std::int32_t>(flash::parseAddress(fields.address).value_or(0));
    if (*kind == RecordKind::Download)
        return flashDownload().download_bytes(record.sent(), record.image, m_state.DownloadAddress);
    // The image buffer holds what this image left in it, as when the image
    // is read at its record; the window keeps it for its next run.
    m_state.ImageBuffer = *record.imageBuffer;
    m_state.DownloadAddress = static_cast<std::int32_t>(record.address);
    if (*kind == RecordKind::DownloadHexShort)
        return flashDownload().bindownload_short(m_state.ImageBuffer, record.image, m_state.DownloadAddress);
    Finished written = flashDownload().bindownload(m_state.ImageBuffer, record.image, m_state.DownloadAddress);
    if (written && *kind == RecordKind::DownloadHexProgWrite && microcontrollerWriteOffered)
        microcontrollerWriteOffered();
    return written;
}

flash::FlashDownload UpdateRun::flashDownload()
{
    flash::FlashDownload download(m_link, m_host, flash::UpdateToolStyle, m_wait);
    if (m_progress)
        download.partOf(*m_progress, m_record);
    return download;
}

Finished startMicrocontrollerWrite(DeviceLink &link)
{
    return guardedExchanges(link, [&]() -> Finished {
        protocol::microcontrollerWrite(link.CommandReport);
        link.SendOutputReport(link.CommandReport, DeviceLink::Reply::None);
        return sequence::Done{};
    });
}

} // namespace kdm::operations
