/*
 * Carries out the update tool's exchanges with the unit: the presence check, the run of a package
 * and the one-command start of the microcontroller write. run reads the whole package, decodes and
 * parses it into records, and checks every image beside the package before anything is sent. It
 * then holds the unit and passes the records in order to runRecord. Each record sets
 * DownloadAddress in the shared UpdateState and picks a binary or a hex download. The hex kinds
 * load the shared ImageBuffer and replace the address with their target's. Every download goes
 * through a FlashDownload built per call from the link, the host and the checksum wait.
 */
#include "UpdateRun.h"

#include "PackageText.h"
#include "protocol/UnitProtocol.h"

#include <QDir>
#include <QFile>
#include <QString>

namespace kdmupdate {

namespace {

constexpr int PresencePauseTicks = 3;

} // namespace

std::string displayedPath(const std::filesystem::path &path)
{
    // Converts through UTF-16 so that non-ASCII paths survive, and turns separators native, e.g.
    // backslashes on Windows.
    return QDir::toNativeSeparators(QString::fromStdU16String(path.u16string())).toStdString();
}

std::string writeErrorText(const std::filesystem::path &image)
{
    return kdm::texts::shown(QT_TRANSLATE_NOOP("kdm", "書き込みエラーが発生しました。(")) + displayedPath(image) + ")";
}

bool presenceCheck(kdm::DeviceLink &link, kdm::sequence::SequenceHost &host)
{
    link.LocateDevice();
    link.SendOutputReport(kdm::protocol::PresenceQueryReport);
    link.ReceiveInputReport();
    // Judged from the reply that the read left on the link; the pause comes next, so both texts
    // appear 3 ticks after the answer.
    const bool answered = kdm::protocol::presenceAnswered(link.ReplyReport());
    static_cast<void>(host.pause(PresencePauseTicks));
    host.setStatus(kdm::texts::shown(answered ? UnitRecognisedText : UnitNotRecognisedText));
    host.setVerdict(kdm::texts::shown(answered ? ConnectedNormallyText : SwitchOnAndRestartText));
    return answered;
}

UpdateRun::UpdateRun(kdm::DeviceLink &link, kdm::sequence::SequenceHost &host, UpdateState &state,
                     kdm::flash::ChecksumWait wait)
    : m_link(link), m_host(host), m_state(state), m_wait(std::move(wait))
{
}

UpdateRun::Outcome UpdateRun::run(const std::filesystem::path &package)
{
    m_host.setVerdict(kdm::texts::shown(DoNotSwitchOffText));
    QFile file(QString::fromStdU16String(package.u16string()));
    // A file that cannot be opened and a failed read both show the file error and return before
    // anything reaches the unit.
    if (!file.open(QIODevice::ReadOnly)) {
        m_host.setStatus(kdm::texts::shown(FileOpenErrorText));
        return {End::PackageUnreadable, std::nullopt};
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        m_host.setStatus(kdm::texts::shown(FileOpenErrorText));
        return {End::PackageUnreadable, std::nullopt};
    }
    file.close();
    // The raw bytes are decoded to text first and only then split into records.
    const std::vector<kdm::flash::PackageRecord> records = kdm::flash::parsePackage(decodePackageText(bytes));
    // Images are looked up in the package's folder, made absolute so that a bare file name still
    // yields a folder.
    const std::filesystem::path folder = std::filesystem::absolute(package).parent_path();

    Outcome outcome;
    // Every image is checked up front; the first problem names its image, and nothing is sent.
    if (const auto problem = kdm::flash::checkPackageImages(records, folder)) {
        outcome = {End::Refused, problem->image};
    } else {
        // No other program's command reaches the unit between two records.
        const kdm::DeviceLink::UnitHold hold = m_link.holdUnit();
        for (const kdm::flash::PackageRecord &record : records) {
            // Checked before each record and never inside one, so a stop request lets the current
            // download finish.
            if (m_host.cancelled()) {
                outcome = {End::Stopped, std::nullopt};
                break;
            }
            const std::filesystem::path image = kdm::flash::imagePath(folder, record.file);
            if (!runRecord(record, image)) {
                outcome = {End::Failed, image};
                break;
            }
        }
    }
    // An image in the outcome means Refused or Failed, and both show the write-error text; Stopped
    // shows no end text.
    if (outcome.image)
        m_host.setStatus(writeErrorText(*outcome.image));
    else if (outcome.end == End::Finished) // a run that was stopped did not end normally
        m_host.setStatus(kdm::texts::shown(UpdateFinishedText));
    return outcome;
}

bool UpdateRun::runRecord(const kdm::flash::PackageRecord &record, const std::filesystem::path &image)
{
    using kdm::flash::RecordKind;
    const std::optional<RecordKind> kind = kdm::flash::recordKind(record.kind);
    if (!kind)
        return true; // a kind the tool does not know does nothing
    // An address that does not parse becomes 0; the hex kinds then overwrite it with their
    // target's address.
    m_state.DownloadAddress = static_cast<std::int32_t>(kdm::flash::parseAddress(record.address).value_or(0));
    switch (*kind) {
    case RecordKind::Download:
        return download_f(image);
    case RecordKind::DownloadHex:
    case RecordKind::DownloadHexProg:
        return hex_f(image);
    // The offer comes only after the hex image was written and verified; a failed write returns
    // false and offers nothing.
    case RecordKind::DownloadHexProgWrite:
        if (!hex_f(image))
            return false;
        if (microcontrollerWriteOffered)
            microcontrollerWriteOffered();
        return true;
    case RecordKind::DownloadHexShort:
        return hex_f_short(image);
    }
    return true;
}

kdm::flash::FlashDownload UpdateRun::flashDownload()
{
    return kdm::flash::FlashDownload(m_link, m_host, kdm::flash::UpdateToolStyle, m_wait);
}

bool UpdateRun::download_f(const std::filesystem::path &path)
{
    return flashDownload().download_f(path, m_state.DownloadAddress);
}

bool UpdateRun::hex_f(const std::filesystem::path &path)
{
    return hexDownload(path, kdm::flash::HexImageKind::Full);
}

bool UpdateRun::hex_f_short(const std::filesystem::path &path)
{
    return hexDownload(path, kdm::flash::HexImageKind::Short);
}

bool UpdateRun::hexDownload(const std::filesystem::path &path, kdm::flash::HexImageKind kind)
{
    // A hex file that cannot be read shows the file error and fails the record before anything is
    // sent.
    if (!kdm::flash::readHexRecordFile(path, kind, m_state.ImageBuffer)) {
        m_host.setStatus(kdm::texts::shown(FileOpenErrorText));
        return false;
    }
    m_state.DownloadAddress = static_cast<std::int32_t>(kdm::flash::targetOf(kind).downloadAddress);
    kdm::flash::FlashDownload download = flashDownload();
    const std::string shown = displayedPath(path);
    // Full images use bindownload and short ones bindownload_short, each from the shared buffer at
    // the target's address, with the displayed path for the texts.
    return kind == kdm::flash::HexImageKind::Full
               ? download.bindownload(m_state.ImageBuffer, shown, m_state.DownloadAddress)
               : download.bindownload_short(m_state.ImageBuffer, shown, m_state.DownloadAddress);
}

void startMicrocontrollerWrite(kdm::DeviceLink &link)
{
    // Fills the link's own CommandReport, which the send below then uses directly.
    kdm::protocol::microcontrollerWrite(link.CommandReport);
    link.SendOutputReport(link.CommandReport, kdm::DeviceLink::Reply::None);
}

} // namespace kdmupdate
