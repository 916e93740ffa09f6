// The flash download procedure of both programs: erase the range, stream the
// image into it, and verify it by the unit's 16-bit checksum.
//
// A download holds the device link for its whole run (claimExclusive): the
// unit takes every report after FlashWrite as image data, and the erase and
// poll exchanges pair each command with the next reply, so a report from
// another window anywhere inside would corrupt the flash or the verdict.
// Other windows' sends are refused meanwhile, and a second download cannot
// start inside the first. The claim also holds the unit against other
// programs; a download that finds it held by one reaches nothing and ends with
// the no-answer verdict as soon as its first poll is refused.
//
// Runs on its host's thread; the host's events are processed in every pause
// and before every data report. A download is never cut short by a stop
// request: the unit would be left with half an image.
#pragma once

#include "devicelink/DeviceLink.h"
#include "sequence/Outcome.h"
#include "sequence/Progress.h"
#include "sequence/SequenceHost.h"
#include "sequence/Texts.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace kdm::flash {

// The status text of an image or package file that cannot be opened or read.
inline constexpr std::string_view FileOpenErrorText = QT_TRANSLATE_NOOP("kdm", "ファイル オープン\u3000エラー");

// The two programs show the same procedure differently.
struct DownloadStyle {
    enum class Progress {
        Bar,            // progress every 16 data reports: the update tool's bar
        ByteOffsetText, // "<offset in hex>byte" in the status line before every data report
    };
    Progress progress = Progress::Bar;
    bool pathInStreamText = true;   // "<path>  Download", or "Download" alone
    std::string_view checksumLabel; // start of the success verdict
};

extern const DownloadStyle UpdateToolStyle; // kdmupdate
extern const DownloadStyle VideoToolStyle;  // kdmtool's command-file download

// The unit sums the range itself before it answers a status poll with
// "ready". A small microcontroller reading a serial NOR flash byte by byte
// needs about 2 to 3 us a byte, some 3 s for the largest range of 1 MiB; a
// parallel NOR part is done in well under 1 s. Waiting 15 s, five times the
// slow case, never gives up on a working unit; a unit that has gone away
// (every poll then costs a 1 s receive time-out) is given up after about 15
// polls.
inline constexpr std::chrono::milliseconds DefaultChecksumWait{15000};

struct ChecksumWait {
    std::chrono::milliseconds limit = DefaultChecksumWait;
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

// Asks the unit for its 16-bit sum over `byteCount` bytes from `address`
// (FlashChecksum) and polls until it says the sum is ready, pausing 2 ticks
// on `host` before each poll, for at most `wait`. nullopt when it never did
// (or another program's hold refused the polls, or the unit went away).
// `unit` holds the link.
std::optional<std::uint16_t> unitChecksum(DeviceLink &link, DeviceLink::Exclusive &unit, sequence::SequenceHost &host,
                                          std::uint32_t address, std::uint32_t byteCount, const ChecksumWait &wait);

class FlashDownload {
public:
    static constexpr std::size_t FullImageBytes = 32760; // bindownload
    static constexpr std::size_t ShortImageBytes = 4088; // bindownload_short

    // The link, the host and the clock must outlive the download. Progress
    // goes to the host after every erase and every 16 data reports (bytes
    // streamed of bytes announced), whatever the style, split into the
    // weighted steps erase, write and verify.
    FlashDownload(DeviceLink &link, sequence::SequenceHost &host, DownloadStyle style, ChecksumWait wait = {});

    // Makes the download's progress step `index` of `parent`, which must
    // outlive it (a record of an update package).
    void partOf(sequence::ProgressSteps &parent, std::size_t index)
    {
        m_parent = &parent;
        m_parentIndex = index;
    }

    using Outcome = sequence::Outcome<sequence::Done>;

    // Writes the file at `path` (its first 1 MiB at most) into the flash from
    // `address` and reads it a second time for the checksum. An empty path
    // does nothing. A missing, unreadable or empty file is refused before
    // anything is sent, and a file that fails while it is read ends the
    // download, both with the file error in the status line.
    [[nodiscard]] Outcome download_f(const std::filesystem::path &path, std::int32_t address);

    // Writes a plain image already read, as download_f writes a file: the
    // bytes from `address`, filler up to a whole data report, and the
    // checksum over the bytes. `path` only names the image in the status
    // line. No bytes are refused before anything is sent.
    [[nodiscard]] Outcome download_bytes(std::span<const std::uint8_t> image, std::string_view path,
                                         std::int32_t address);

    // Writes the first FullImageBytes or ShortImageBytes of `imageBuffer` from
    // `address`; `path` only names the image in the status line. A buffer
    // shorter than that is refused before anything is sent.
    [[nodiscard]] Outcome bindownload(std::span<const std::uint8_t> imageBuffer, std::string_view path,
                                   std::int32_t address);
    [[nodiscard]] Outcome bindownload_short(std::span<const std::uint8_t> imageBuffer, std::string_view path,
                                         std::int32_t address);

    // Every function above succeeds only when the unit's checksum over the
    // written range equals the image's. The errors: Refused, touching neither
    // the unit nor the host, while another caller of this program holds the
    // link or for an empty path; FileError for an image that cannot be read
    // (the file error in the status line); WrongAnswer for a checksum that
    // differs; NoAnswer for a unit that never reports its checksum;
    // HeldElsewhere when another program held the unit.

private:
    std::unique_ptr<sequence::ProgressSteps> progressSteps(std::uint32_t address, std::uint32_t byteCount);
    // Whether the status line tells the checksum's start, as a plain image's download does.
    enum class Checking { Told, Silent };
    // Sends `image` and filler up to `announced` bytes; the unit sums the image.
    [[nodiscard]] Outcome downloadBuffer(std::span<const std::uint8_t> image, std::uint32_t announced,
                                      std::string_view path, std::int32_t address, Checking checking);
    // The exchanges of download_f and downloadBuffer, which judge what
    // another program's hold refused of them.
    [[nodiscard]] Outcome writeFile(const std::filesystem::path &path, std::int32_t address);
    [[nodiscard]] Outcome writeBuffer(std::span<const std::uint8_t> image, std::uint32_t announced,
                                      std::string_view path, std::int32_t address, Checking checking);

    DeviceLink &m_link;
    sequence::SequenceHost &m_host;
    DownloadStyle m_style;
    ChecksumWait m_wait;
    sequence::ProgressSteps *m_parent = nullptr;
    std::size_t m_parentIndex = 0;
};

} // namespace kdm::flash
