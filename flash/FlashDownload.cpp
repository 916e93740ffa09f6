#include "FlashDownload.h"

#include "ErasePlan.h"
#include "protocol/UnitProtocol.h"
#include "ImageFile.h"
#include "devicelink/RefusalGuard.h"
#include "sequence/Texts.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string>

namespace kdm::flash {

namespace {

// The texts a download shows, in the window's own wording.
constexpr std::string_view EraseText = "Erace";
constexpr std::string_view DownloadText = "Download";
constexpr std::string_view PathSeparator = "  ";
constexpr std::string_view ByteOffsetSuffix = "byte";
constexpr std::string_view DownloadEndText = "Download End";
constexpr std::string_view ChecksumStartText = "check sum start";
constexpr std::string_view WriteOkText = "  Write OK  rom=";
constexpr std::string_view FileSumText = " file=";
constexpr std::string_view WriteErrorText = "Write error  rom=";
// In place of the unit's sum when it never said the sum was ready.
constexpr std::string_view NoAnswerText = QT_TRANSLATE_NOOP("kdm", "応答なし");

} // namespace

const DownloadStyle UpdateToolStyle{DownloadStyle::Progress::Bar, true, "Check sum="};
const DownloadStyle VideoToolStyle{DownloadStyle::Progress::ByteOffsetText, false, "Chack sum="};

namespace {

constexpr int PauseTicks = 2;
constexpr int ReportsPerProgressStep = 16;
// Filler of the last data report past the end of an image: the erased state,
// which programs nothing.
constexpr std::uint8_t Filler = 0xFF;

// Upper-case hexadecimal; `digits` pads with leading zeros.
std::string hex(std::uint32_t value, int digits = 1)
{
    std::array<char, 8> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value, 16).ptr;
    std::string result(text.data(), end);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](char c) { return c >= 'a' ? char(c - 'a' + 'A') : c; });
    if (result.size() < static_cast<std::size_t>(digits))
        result.insert(0, static_cast<std::size_t>(digits) - result.size(), '0');
    return result;
}

std::string concat(std::initializer_list<std::string_view> parts)
{
    std::string text;
    for (std::string_view part : parts)
        text += part;
    return text;
}

// The image's bytes in order, a few at a time; false when they cannot be had.
using ImageReader = std::function<bool(std::span<std::uint8_t>)>;

using sequence::ErrorKind;
using sequence::failure;
using sequence::Progress;
using sequence::ProgressSteps;
using Outcome = FlashDownload::Outcome;

// The steps of a download, weighted by the time each takes on a unit: an
// erase its two pauses and exchange, a data report a 1 ms USB frame, the
// verification the unit's sum at about 2.5 us a byte and a poll or two.
enum Steps : std::size_t { EraseStep, WriteStep, VerifyStep };
std::vector<ProgressSteps::Share> downloadShares(std::uint32_t address, std::uint32_t byteCount)
{
    const double erases = double(erasePlan(address, byteCount).size());
    const double reports = double(byteCount) / protocol::ReportDataBytes;
    return {{Progress::Step::Erase, erases * 45},
            {Progress::Step::Write, reports},
            {Progress::Step::Verify, 40 + double(byteCount) * 0.0025}};
}

// One download's dealings with the unit, holding the link throughout.
class Session {
public:
    // A session lasts from the first erase to the verdict: the host keeps
    // the machine awake meanwhile.
    Session(DeviceLink &link, DeviceLink::Exclusive &unit, sequence::SequenceHost &host, const DownloadStyle &style,
            const ChecksumWait &wait, std::unique_ptr<ProgressSteps> progress)
        : m_link(link), m_unit(unit), m_host(host), m_style(style), m_wait(wait), m_progress(std::move(progress))
    {
        m_host.writingFlash(true);
    }
    ~Session() { m_host.writingFlash(false); }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    void erase(std::uint32_t address, std::uint32_t roundedLength);

    // Announces `byteCount` bytes with FlashWrite and sends them as data
    // reports: `imageLength` bytes from `read`, then filler. Returns the sum of
    // the image bytes, or nullopt when `read` failed; the announced stream is
    // completed with filler even then, so that the unit leaves its data state.
    std::optional<std::uint16_t> stream(std::uint32_t address, std::uint32_t byteCount, std::uint32_t imageLength,
                                        const ImageReader &read, std::string_view path);

    // Asks the unit for its sum over the range and compares it with `imageSum`.
    Outcome verify(std::uint32_t address, std::uint32_t byteCount, std::uint16_t imageSum);

    void status(std::string_view text) { m_host.setStatus(text); }
    // An image or file that could not be read: about that file.
    sequence::Error fileError(std::string text, std::string path)
    {
        m_host.setStatus(texts::shown(FileOpenErrorText));
        return failure(ErrorKind::FileError, std::move(text), sequence::Subject::ofFile(std::move(path)));
    }

private:
    // Commands go through CommandReport, as every command does: a later
    // command that sets only some bytes sends the rest as these left them.
    void sendCommandReport() { m_unit.SendOutputReport(m_link.CommandReport); }
    // A stop request is not looked at inside a download: the unit would keep
    // half an image.
    void pause() { static_cast<void>(m_host.pause(PauseTicks)); }
    void showProgress(std::uint32_t offset, std::uint32_t byteCount, int &reportsSinceStep);

    DeviceLink &m_link;
    DeviceLink::Exclusive &m_unit;
    sequence::SequenceHost &m_host;
    const DownloadStyle &m_style;
    const ChecksumWait &m_wait;
    std::unique_ptr<ProgressSteps> m_progress;
};

void Session::erase(std::uint32_t address, std::uint32_t roundedLength)
{
    const std::vector<Erase> plan = erasePlan(address, roundedLength);
    std::uint64_t done = 0;
    for (const Erase &erase : plan) {
        const bool block = erase.kind == Erase::Kind::Block;
        if (block)
            protocol::blockErase(m_link.CommandReport, erase.address);
        else
            protocol::sectorErase(m_link.CommandReport, erase.address);
        sendCommandReport();
        pause();
        m_unit.ReceiveInputReport();
        pause();
        if (block)
            status(EraseText);
        m_progress->report(EraseStep, ++done, plan.size());
    }
}

std::optional<std::uint16_t> Session::stream(std::uint32_t address, std::uint32_t byteCount, std::uint32_t imageLength,
                                             const ImageReader &read, std::string_view path)
{
    status(m_style.pathInStreamText ? concat({path, PathSeparator, DownloadText}) : std::string(DownloadText));
    m_host.processEvents();
    protocol::flashWrite(m_link.CommandReport, address, byteCount);
    sendCommandReport();

    bool imageReadable = true;
    std::uint16_t sum = 0;
    int reportsSinceStep = 0;
    CommandBytes8 data;
    for (std::uint32_t offset = 0; offset < byteCount; offset += protocol::ReportDataBytes) {
        data.fill(Filler);
        const std::uint32_t fromImage = offset < imageLength ? std::min(protocol::ReportDataBytes, imageLength - offset) : 0;
        if (imageReadable && fromImage > 0) {
            const std::span<std::uint8_t> bytes(data.data(), fromImage);
            imageReadable = read(bytes);
            if (imageReadable)
                sum = protocol::addToSum(sum, bytes);
            else
                data.fill(Filler);
        }
        showProgress(offset, byteCount, reportsSinceStep);
        m_host.processEvents();
        m_unit.SendOutputReport(data);
    }

    pause();
    m_unit.ReceiveInputReport(); // the unit's answer to the whole stream
    pause();
    if (!imageReadable)
        return std::nullopt;
    status(DownloadEndText);
    return sum;
}

void Session::showProgress(std::uint32_t offset, std::uint32_t byteCount, int &reportsSinceStep)
{
    if (m_style.progress == DownloadStyle::Progress::ByteOffsetText)
        status(concat({hex(offset), ByteOffsetSuffix}));
    // The update tool's bar: its width is 5000 twips x offset / byte count at
    // every 16th report, so the first step comes at offset 120.
    if (++reportsSinceStep == ReportsPerProgressStep) {
        reportsSinceStep = 0;
        m_progress->report(WriteStep, offset, byteCount);
    }
}

Outcome Session::verify(std::uint32_t address, std::uint32_t byteCount, std::uint16_t imageSum)
{
    m_progress->report(VerifyStep, 0, 1);
    const std::optional<std::uint16_t> sum = unitChecksum(m_link, m_unit, m_host, address, byteCount, m_wait);
    const protocol::ChecksumStatus unitSum{sum.has_value(), sum.value_or(0)};
    Outcome outcome = sequence::Done{};
    if (!unitSum.ready) {
        m_host.setVerdict(concat({WriteErrorText, texts::shown(NoAnswerText), FileSumText, hex(imageSum)}));
        outcome = failure(ErrorKind::NoAnswer,
                          m_unit.unitGone() ? "the unit went away (unplugged or switched off) during the download"
                                            : "the unit never reported its checksum over the written range",
                          sequence::Subject::ofUnit());
    } else {
        pause();
        if (unitSum.sum == imageSum) {
            m_host.setVerdict(concat(
                {m_style.checksumLabel, hex(imageSum, 4), WriteOkText, hex(unitSum.sum), FileSumText, hex(imageSum)}));
        } else {
            m_host.setVerdict(concat({WriteErrorText, hex(unitSum.sum), FileSumText, hex(imageSum)}));
            outcome = failure(ErrorKind::WrongAnswer,
                              "the unit's checksum " + hex(unitSum.sum, 4) + " differs from the image's " +
                                  hex(imageSum, 4),
                              sequence::Subject::ofUnit());
        }
    }
    m_progress->report(VerifyStep, 1, 1);
    m_host.processEvents();
    return outcome;
}

// The sum of the first `length` bytes of the file, read afresh; nullopt when
// the file cannot be read or no longer has the length it was written with.
std::optional<std::uint16_t> fileSum(const std::filesystem::path &path, std::uint32_t length)
{
    ImageFile file;
    if (!file.open(path) || file.length() != length)
        return std::nullopt;
    std::array<std::uint8_t, 4096> block;
    std::uint16_t sum = 0;
    for (std::uint32_t done = 0; done < length;) {
        const std::span<std::uint8_t> bytes(block.data(), std::min<std::size_t>(block.size(), length - done));
        if (!file.read(bytes))
            return std::nullopt;
        sum = protocol::addToSum(sum, bytes);
        done += static_cast<std::uint32_t>(bytes.size());
    }
    return sum;
}

std::string displayed(const std::filesystem::path &path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace

FlashDownload::FlashDownload(DeviceLink &link, sequence::SequenceHost &host, DownloadStyle style, ChecksumWait wait)
    : m_link(link), m_host(host), m_style(style), m_wait(std::move(wait))
{
}

std::unique_ptr<ProgressSteps> FlashDownload::progressSteps(std::uint32_t address, std::uint32_t byteCount)
{
    std::vector<ProgressSteps::Share> shares = downloadShares(address, byteCount);
    if (m_parent)
        return std::make_unique<ProgressSteps>(*m_parent, m_parentIndex, std::move(shares));
    return std::make_unique<ProgressSteps>(m_host, std::move(shares));
}

Outcome FlashDownload::download_f(const std::filesystem::path &path, std::int32_t address)
{
    if (path.empty())
        return failure(ErrorKind::Refused, "no file was given");
    return guardedExchanges(m_link, [&] { return writeFile(path, address); });
}

Outcome FlashDownload::writeFile(const std::filesystem::path &path, std::int32_t address)
{
    std::optional<DeviceLink::Exclusive> unit = m_link.claimExclusive();
    if (!unit)
        return failure(ErrorKind::Refused, "another sequence of this program is writing the flash");
    const auto start = static_cast<std::uint32_t>(address);
    const std::string shown = displayed(path);

    ImageFile file;
    const bool opened = file.open(path);
    const std::uint32_t length = opened ? file.length() : 0;
    Session session(m_link, *unit, m_host, m_style, m_wait, progressSteps(start, protocol::roundedToReports(length)));
    if (!opened)
        return session.fileError("cannot open " + shown + ": " + file.error(), shown);
    if (length == 0)
        return session.fileError(shown + " is empty", shown);

    {
        const std::uint32_t rounded = protocol::roundedToReports(length);
        session.erase(start, rounded);
        const ImageReader read = [&file](std::span<std::uint8_t> bytes) { return file.read(bytes); };
        if (!session.stream(start, rounded, length, read, shown))
            return session.fileError("cannot read " + shown + ": " + file.error(), shown);
    }

    session.status(ChecksumStartText);
    m_host.processEvents();
    const std::optional<std::uint16_t> sum = fileSum(path, length);
    if (!sum)
        return session.fileError(shown + " changed or became unreadable while it was written", shown);
    return session.verify(start, length, *sum);
}

Outcome FlashDownload::download_bytes(std::span<const std::uint8_t> image, std::string_view path,
                                      std::int32_t address)
{
    if (image.empty())
        return failure(ErrorKind::Refused, std::string(path) + " is empty",
                       sequence::Subject::ofFile(std::string(path)));
    return downloadBuffer(image, protocol::roundedToReports(static_cast<std::uint32_t>(image.size())), path, address,
                          Checking::Told);
}

Outcome FlashDownload::bindownload(std::span<const std::uint8_t> imageBuffer, std::string_view path,
                                   std::int32_t address)
{
    return downloadBuffer(imageBuffer.first(std::min(imageBuffer.size(), FullImageBytes)), FullImageBytes, path,
                          address, Checking::Silent);
}

Outcome FlashDownload::bindownload_short(std::span<const std::uint8_t> imageBuffer, std::string_view path,
                                         std::int32_t address)
{
    return downloadBuffer(imageBuffer.first(std::min(imageBuffer.size(), ShortImageBytes)), ShortImageBytes, path,
                          address, Checking::Silent);
}

Outcome FlashDownload::downloadBuffer(std::span<const std::uint8_t> image, std::uint32_t announced,
                                      std::string_view path, std::int32_t address, Checking checking)
{
    return guardedExchanges(m_link, [&] { return writeBuffer(image, announced, path, address, checking); });
}

Outcome FlashDownload::writeBuffer(std::span<const std::uint8_t> image, std::uint32_t announced,
                                   std::string_view path, std::int32_t address, Checking checking)
{
    std::optional<DeviceLink::Exclusive> unit = m_link.claimExclusive();
    if (!unit)
        return failure(ErrorKind::Refused, "another sequence of this program is writing the flash");
    const auto start = static_cast<std::uint32_t>(address);
    const auto length = static_cast<std::uint32_t>(image.size());
    Session session(m_link, *unit, m_host, m_style, m_wait, progressSteps(start, announced));
    if (checking == Checking::Silent && length < announced)
        return session.fileError("the image buffer holds fewer than " + std::to_string(announced) + " bytes",
                                 std::string(path));

    session.erase(start, announced);
    std::size_t next = 0;
    const ImageReader read = [&](std::span<std::uint8_t> bytes) {
        std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(next), bytes.size(), bytes.begin());
        next += bytes.size();
        return true;
    };
    const std::optional<std::uint16_t> sum = session.stream(start, announced, length, read, path);
    if (!sum)
        return session.fileError("the image could not be read", std::string(path));
    if (checking == Checking::Told) {
        session.status(ChecksumStartText);
        m_host.processEvents();
    }
    return session.verify(start, length, *sum);
}

std::optional<std::uint16_t> unitChecksum(DeviceLink &link, DeviceLink::Exclusive &unit, sequence::SequenceHost &host,
                                         std::uint32_t address, std::uint32_t byteCount, const ChecksumWait &wait)
{
    protocol::flashChecksum(link.CommandReport, address, byteCount);
    unit.SendOutputReport(link.CommandReport);
    const auto deadline = wait.now() + wait.limit;
    protocol::ChecksumStatus unitSum;
    do {
        // A stop request is not looked at: the poll in hand is carried to its answer.
        static_cast<void>(host.pause(PauseTicks));
        unit.SendOutputReport(protocol::StatusPollReport);
        unit.ReceiveInputReport();
        // Taken at once: a refused receive of another window during the next
        // pause clears ReplyReport.
        unitSum = protocol::checksumStatus(link.ReplyReport());
        // Held by another program: no poll can reach the unit.
    } while (!unitSum.ready && wait.now() < deadline && !unit.refused() && !unit.unitGone());
    if (!unitSum.ready)
        return std::nullopt;
    return unitSum.sum;
}

} // namespace kdm::flash
