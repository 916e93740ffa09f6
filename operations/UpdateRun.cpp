#include "UpdateRun.h"

#include "Files.h"
#include "PackageCheck.h"
#include "Refusals.h"

#include "flash/ImageFile.h"
#include "protocol/UnitProtocol.h"


namespace kdm::operations {

namespace {

using sequence::ErrorKind;
using sequence::failure;

constexpr int PresencePauseTicks = 3;

// A record's share of the run: the bytes it writes.
double recordWeight(const flash::PackageRecord &record, const std::filesystem::path &folder)
{
    const std::optional<flash::RecordKind> kind = flash::recordKind(record.kind);
    if (!kind)
        return 0;
    switch (*kind) {
    case flash::RecordKind::Download: {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(flash::imagePath(folder, record.file), error);
        return error ? 0 : double(std::min<std::uintmax_t>(size, flash::MaxImageBytes));
    }
    case flash::RecordKind::DownloadHexShort:
        return double(flash::FlashDownload::ShortImageBytes);
    case flash::RecordKind::DownloadHex:
    case flash::RecordKind::DownloadHexProg:
    case flash::RecordKind::DownloadHexProgWrite:
        return double(flash::FlashDownload::FullImageBytes);
    }
    return 0;
}

// A record's error, told with the image it was about.
sequence::Error aboutImage(sequence::Error error, const std::filesystem::path &image)
{
    error.subject = displayedPath(image);
    return error;
}

} // namespace

std::string writeErrorText(std::string_view image)
{
    return texts::shown(QT_TRANSLATE_NOOP("kdm", "書き込みエラーが発生しました。(")) + std::string(image) + ")";
}

Finished presenceCheck(DeviceLink &link, sequence::SequenceHost &host)
{
    const RefusalWatch refusals(link);
    link.LocateDevice();
    link.SendOutputReport(protocol::PresenceQueryReport);
    link.ReceiveInputReport();
    const bool answered = protocol::presenceAnswered(link.ReplyReport());
    static_cast<void>(host.pause(PresencePauseTicks));
    host.setStatus(texts::shown(answered ? UnitRecognisedText : UnitNotRecognisedText));
    host.setVerdict(texts::shown(answered ? ConnectedNormallyText : SwitchOnAndRestartText));
    if (!answered)
        return unlessRefused<sequence::Done>(
            refusals, failure(ErrorKind::NoAnswer, "the unit does not answer: switch it on and try again"));
    return unlessRefused<sequence::Done>(refusals, sequence::Done{});
}

UpdateRun::UpdateRun(DeviceLink &link, sequence::SequenceHost &host, UpdateState &state, flash::ChecksumWait wait)
    : m_link(link), m_host(host), m_state(state), m_wait(std::move(wait))
{
}

Finished UpdateRun::run(const std::filesystem::path &package)
{
    m_host.setVerdict(texts::shown(DoNotSwitchOffText));
    const sequence::Outcome<CheckedPackage> checked =
        checkPackage(package, {true, [this] { return m_host.cancelled(); }});
    // The package itself could not be had.
    if (!checked && checked.error().subject == displayedPath(package)) {
        m_host.setStatus(texts::shown(flash::FileOpenErrorText));
        return checked.error();
    }
    const Finished outcome = checked ? runRecords(checked->records, checked->folder) : Finished(checked.error());
    if (!outcome.ok() && !outcome.error().subject.empty())
        m_host.setStatus(writeErrorText(outcome.error().subject));
    else if (outcome.ok()) // a run that was stopped did not end normally
        m_host.setStatus(texts::shown(UpdateFinishedText));
    return outcome;
}

Finished UpdateRun::runRecords(const std::vector<flash::PackageRecord> &records, const std::filesystem::path &folder)
{
    std::vector<sequence::ProgressSteps::Share> shares;
    for (const flash::PackageRecord &record : records)
        shares.push_back({sequence::Progress::Step::Records, recordWeight(record, folder)});
    sequence::ProgressSteps progress(m_host, std::move(shares));
    m_progress = &progress;

    // No other program's command reaches the unit between two records.
    const RefusalWatch refusals(m_link);
    const DeviceLink::UnitHold hold = m_link.holdUnit();
    Finished outcome = sequence::Done{};
    for (m_record = 0; m_record < records.size(); ++m_record) {
        if (m_host.cancelled()) {
            outcome = failure(ErrorKind::Interrupted, "stopped between two records: " + std::to_string(m_record) +
                                                          " of " + std::to_string(records.size()) + " ran");
            break;
        }
        const std::filesystem::path image = flash::imagePath(folder, records[m_record].file);
        outcome = runRecord(records[m_record], image);
        if (!outcome) {
            outcome = aboutImage(outcome.error(), image);
            break;
        }
    }
    m_progress = nullptr;
    return unlessRefused(refusals, std::move(outcome));
}

Finished UpdateRun::runRecord(const flash::PackageRecord &record, const std::filesystem::path &image)
{
    using flash::RecordKind;
    const std::optional<RecordKind> kind = flash::recordKind(record.kind);
    if (!kind)
        return sequence::Done{}; // a kind the tool does not know does nothing
    m_state.DownloadAddress = static_cast<std::int32_t>(flash::parseAddress(record.address).value_or(0));
    switch (*kind) {
    case RecordKind::Download:
        return download_f(image);
    case RecordKind::DownloadHex:
    case RecordKind::DownloadHexProg:
        return hex_f(image);
    case RecordKind::DownloadHexProgWrite: {
        Finished written = hex_f(image);
        if (written && microcontrollerWriteOffered)
            microcontrollerWriteOffered();
        return written;
    }
    case RecordKind::DownloadHexShort:
        return hex_f_short(image);
    }
    return sequence::Done{};
}

flash::FlashDownload UpdateRun::flashDownload()
{
    flash::FlashDownload download(m_link, m_host, flash::UpdateToolStyle, m_wait);
    if (m_progress)
        download.partOf(*m_progress, m_record);
    return download;
}

Finished UpdateRun::download_f(const std::filesystem::path &path)
{
    return flashDownload().download_f(path, m_state.DownloadAddress);
}

Finished UpdateRun::hex_f(const std::filesystem::path &path)
{
    return hexDownload(path, flash::HexImageKind::Full);
}

Finished UpdateRun::hex_f_short(const std::filesystem::path &path)
{
    return hexDownload(path, flash::HexImageKind::Short);
}

Finished UpdateRun::hexDownload(const std::filesystem::path &path, flash::HexImageKind kind)
{
    if (const flash::HexReadResult read = flash::readHexRecordFile(path, kind, m_state.ImageBuffer); !read) {
        m_host.setStatus(texts::shown(flash::FileOpenErrorText));
        const std::string shown = displayedPath(path);
        return failure(ErrorKind::FileError, "cannot read " + shown + ": " + read.problem, shown);
    }
    m_state.DownloadAddress = static_cast<std::int32_t>(flash::targetOf(kind).downloadAddress);
    flash::FlashDownload download = flashDownload();
    const std::string shown = displayedPath(path);
    return kind == flash::HexImageKind::Full
               ? download.bindownload(m_state.ImageBuffer, shown, m_state.DownloadAddress)
               : download.bindownload_short(m_state.ImageBuffer, shown, m_state.DownloadAddress);
}

Finished startMicrocontrollerWrite(DeviceLink &link)
{
    const RefusalWatch refusals(link);
    protocol::microcontrollerWrite(link.CommandReport);
    link.SendOutputReport(link.CommandReport, DeviceLink::Reply::None);
    return unlessRefused<sequence::Done>(refusals, sequence::Done{});
}

} // namespace kdm::operations
