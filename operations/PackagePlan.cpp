#include "PackagePlan.h"

#include "Files.h"

#include "devicelink/RefusalGuard.h"
#include "flash/FlashDownload.h"
#include "flash/HexRecords.h"
#include "flash/ImageFile.h"
#include "protocol/UnitProtocol.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>

namespace kdm::operations {

namespace {

using sequence::ErrorKind;
using sequence::failure;

// [start, end) as a warning names it.
std::string rangeText(std::uint64_t start, std::uint64_t end)
{
    return flash::flashAddressText(start) + " to " + flash::flashAddressText(end - 1);
}

// Unsound hex-record lines of one kind that a plan names one by one.
constexpr std::size_t NamedLines = 5;

// The unsound lines of a hex-record image, one warning for each kind of
// fault, each naming a few lines; --strict refuses them all.
void noteHexLineFaults(RecordPlan &plan, const std::vector<flash::HexLineFault> &faults)
{
    using Kind = flash::HexLineFault::Kind;
    const auto note = [&](Kind kind, const std::string &what, const std::string &why, const std::string &refusal) {
        std::string lines;
        std::size_t named = 0;
        std::string first;
        for (const flash::HexLineFault &fault : faults) {
            if (fault.kind != kind)
                continue;
            if (++named > NamedLines) {
                lines += " and more";
                break;
            }
            const std::string where = kind == Kind::NotHexadecimal
                                          ? shownField(fault.characters) + " at line " + std::to_string(fault.line) +
                                                ", column " + std::to_string(fault.column)
                                          : std::to_string(fault.line);
            lines += (lines.empty() ? "" : ", ") + where;
            if (first.empty())
                first = kind == Kind::NotHexadecimal ? where : "line " + where;
        }
        if (named == 0)
            return;
        if (kind != Kind::NotHexadecimal)
            lines = (named == 1 ? "line " : "lines ") + lines;
        plan.warnings.push_back(what + " " + lines + " of " + plan.image + " (" + why + "; --strict refuses it)");
        plan.strictRefusals.push_back(refusal + ": " + first);
    };
    note(Kind::NotHexadecimal, "characters that are not hexadecimal digits:",
         "the tools read a pair that holds one by the digits before it", "has characters that are not hexadecimal digits");
    note(Kind::NoRecord, "no hex record (\":\" and whole hexadecimal pairs) on", "the tools take what they can of it",
         "has lines that are no hex records");
    note(Kind::WrongChecksum, "the record checksum is wrong on", "the tools do not use it",
         "has hex-record lines whose checksum is wrong");
}


// A plain image as a record takes it: its first MiB at most, and what update
// refuses of it.
struct PlainImage {
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    std::vector<std::string> problems;
    std::vector<std::string> warnings;
};

PlainImage readPlainImage(const std::filesystem::path &image, const PackageChecks &checks)
{
    PlainImage read;
    flash::ImageFile file;
    if (!file.open(image)) {
        read.problems.push_back("cannot open the image: " + file.error());
        return read;
    }
    if (file.length() == 0) {
        read.problems.push_back("the image is empty");
        return read;
    }
    if (file.fullLength() > flash::MaxImageBytes) {
        const std::string holds = "the image holds " + std::to_string(file.fullLength()) + " bytes, more than the " +
                                  std::to_string(flash::MaxImageBytes) + " (1 MiB) one record may write";
        if (checks.truncateLargeImages)
            read.warnings.push_back(holds + ": only its first 1 MiB is written");
        else
            read.problems.push_back(holds);
    }
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(file.length());
    if (!file.read(*bytes)) {
        read.problems.push_back("cannot read the image: " + file.error());
        return read;
    }
    read.bytes = std::move(bytes);
    return read;
}

// A plain image's record; an image named again is not read again.
void planPlainImage(RecordPlan &plan, const flash::PackageRecord &record, const std::filesystem::path &image,
                    const PackageChecks &checks, std::map<std::filesystem::path, PlainImage> &read)
{
    const std::optional<std::uint32_t> address = flash::parseAddress(record.address);
    if (!address) {
        plan.problems.push_back("the address \"" + record.address + "\" is no flash address");
        return;
    }
    plan.address = *address;
    auto found = read.find(image);
    if (found == read.end())
        found = read.emplace(image, readPlainImage(image, checks)).first;
    const PlainImage &plain = found->second;
    plan.problems = plain.problems;
    plan.warnings = plain.warnings;
    if (!plain.bytes)
        return;
    plan.imageBytes = plain.bytes;
    plan.checkedBytes = static_cast<std::uint32_t>(plain.bytes->size());
    plan.announcedBytes = protocol::roundedToReports(plan.checkedBytes);
    plan.checksum = protocol::addToSum(0, std::span<const std::uint8_t>(*plain.bytes));
}

// A hex-record download sends the image buffer's first bytes only, whatever
// the image stored beyond them: those never reach the flash, and the checksum
// covers only what was sent, so the run still ends "Write OK". An image none
// of whose data is sent would be "written" without a byte of it: refused.
void noteUnsentBytes(RecordPlan &plan, const flash::HexReadResult &read)
{
    if (read.bytesUnsent == 0)
        return;
    const std::string bytes = "bytes " + rangeText(read.firstUnsent, std::uint64_t(read.lastUnsent) + 1);
    const std::string beyond =
        "beyond the " + std::to_string(plan.checkedBytes) + " bytes a " + plan.kind + " record sends";
    if (read.bytesUnsent == read.bytesStored) {
        plan.problems.push_back("all of the image's data (" + bytes + ") lies " + beyond +
                                ": none of it would be written");
        return;
    }
    plan.warnings.push_back(bytes + " of " + plan.image + " lie " + beyond +
                            ": they are not written (--strict refuses it)");
    plan.strictRefusals.push_back("has data " + beyond + ": " + bytes);
}

// A hex-record image, over what earlier images left in the image buffer.
void planHexImage(RecordPlan &plan, flash::HexImageKind kind, const std::filesystem::path &image,
                  flash::ImageBuffer &buffer)
{
    const flash::HexImageTarget target = flash::targetOf(kind);
    plan.address = target.downloadAddress;
    plan.checkedBytes = static_cast<std::uint32_t>(target.byteCount);
    plan.announcedBytes = plan.checkedBytes;
    std::string text;
    const flash::HexReadResult read = flash::readHexRecordFile(image, kind, buffer, &text);
    if (!read) {
        plan.problems.push_back(read.problem);
        return;
    }
    if (read.bytesStored == 0)
        plan.problems.push_back("the image has no data records in its first address segment");
    else
        noteUnsentBytes(plan, read);
    plan.imageBuffer = std::make_shared<const flash::ImageBuffer>(buffer);
    plan.checksum = protocol::addToSum(0, plan.sent());
    noteHexLineFaults(plan, flash::hexLineFaults(text, NamedLines + 1));
}

// Records whose overlap a plan names one by one; the rest are counted.
constexpr std::size_t NamedOverlaps = 5;

// A plain image's range overlapping an earlier record's: the later overwrites
// the earlier. Each record names the nearest earlier one it overlaps. The
// fixed areas of the hex-record images are meant to be written again and
// again, and are not named for it.
void noteOverlaps(PackagePlan &plan)
{
    const auto plain = [](const RecordPlan &r) { return r.kind == "download"; };
    std::size_t overlapping = 0;
    std::vector<RecordPlan> &records = plan.records;
    for (std::size_t later = 0; later < records.size(); ++later) {
        RecordPlan &b = records[later];
        if (!b.known || b.announcedBytes == 0)
            continue;
        const std::uint64_t bEnd = std::uint64_t(b.address) + b.announcedBytes;
        for (std::size_t earlier = later; earlier-- > 0;) {
            const RecordPlan &a = records[earlier];
            if (!a.known || a.announcedBytes == 0 || (!plain(a) && !plain(b)))
                continue;
            const std::uint64_t aEnd = std::uint64_t(a.address) + a.announcedBytes;
            if (a.address >= bEnd || b.address >= aEnd)
                continue;
            if (++overlapping <= NamedOverlaps)
                b.warnings.push_back("its range overlaps record " + std::to_string(a.number) + "'s (" +
                                     flash::flashAddressText(a.address) + " to " + flash::flashAddressText(aEnd - 1) +
                                     "): it overwrites part of that image");
            break;
        }
    }
    if (overlapping > NamedOverlaps)
        plan.package.warnings.push_back(std::to_string(overlapping - NamedOverlaps) +
                                        " more records overwrite part of an earlier record's image");
}

// Flash ranges, each byte marked with the record that painted it last.
class PaintedRanges {
public:
    struct Piece {
        std::uint64_t start; // [start, end)
        std::uint64_t end;
        std::size_t record; // an index into the plan's records
    };

    void paint(std::uint64_t start, std::uint64_t end, std::size_t record)
    {
        if (start >= end)
            return;
        std::vector<Piece> kept;
        for (auto at = firstReaching(start); at != m_pieces.end() && at->first < end;) {
            const Piece old{at->first, at->second.first, at->second.second};
            at = m_pieces.erase(at);
            if (old.start < start)
                kept.push_back({old.start, start, old.record});
            if (old.end > end)
                kept.push_back({end, old.end, old.record});
        }
        for (const Piece &piece : kept)
            m_pieces.emplace(piece.start, std::pair(piece.end, piece.record));
        m_pieces.emplace(start, std::pair(end, record));
    }

    // The painted parts of [start, end), in address order.
    std::vector<Piece> within(std::uint64_t start, std::uint64_t end) const
    {
        std::vector<Piece> pieces;
        for (auto at = firstReaching(start); at != m_pieces.end() && at->first < end; ++at)
            pieces.push_back({std::max(start, at->first), std::min(end, at->second.first), at->second.second});
        return pieces;
    }

    // The parts of [start, end) that are not painted, in address order.
    std::vector<Piece> gaps(std::uint64_t start, std::uint64_t end) const
    {
        std::vector<Piece> gaps;
        for (const Piece &piece : within(start, end)) {
            if (start < piece.start)
                gaps.push_back({start, piece.start, 0});
            start = piece.end;
        }
        if (start < end)
            gaps.push_back({start, end, 0});
        return gaps;
    }

private:
    using Pieces = std::map<std::uint64_t, std::pair<std::uint64_t, std::size_t>>;
    // The first piece that ends after `address`.
    Pieces::const_iterator firstReaching(std::uint64_t address) const
    {
        auto at = m_pieces.upper_bound(address);
        if (at != m_pieces.begin() && std::prev(at)->second.first > address)
            --at;
        return at;
    }

    Pieces m_pieces; // by start
};

// A record writes, and verifies, its image into flash it has erased: the unit
// only clears bits as it writes. The erase plan is the one the unit's tools
// have always sent (its loader may rely on it), so bytes beyond its reach are
// warned about, not erased: such a write fails unless the flash there is
// erased already.
void noteUnerasedBytes(RecordPlan &record)
{
    if (record.erases.empty())
        return;
    PaintedRanges erased;
    for (const flash::Erase &erase : record.erases) {
        const flash::ErasedRange range = flash::erasedRange(erase);
        erased.paint(range.start, range.end, 0);
    }
    std::string ranges;
    for (const PaintedRanges::Piece &gap : erased.gaps(record.address, std::uint64_t(record.address) + record.checkedBytes))
        ranges += (ranges.empty() ? "bytes " : " and ") + rangeText(gap.start, gap.end);
    if (ranges.empty())
        return;
    record.warnings.push_back("its " + ranges + " lie in a sector the record does not erase: the write there fails " +
                              "unless the unit's flash is erased already (--strict refuses it)");
    record.strictRefusals.push_back("writes its " + ranges + " into a sector it does not erase");
}

// An erase clears a whole sector or block, so a later record can clear an
// earlier record's image next to its own. What an earlier record leaves in
// the flash (its bytes that no later record writes again) and a later
// record's erases clears is lost: the run could not end with it, and is
// refused. Each later record names the first earlier one it wipes.
void refuseWipes(PackagePlan &plan)
{
    std::vector<RecordPlan> &records = plan.records;
    PaintedRanges written; // by the records after the one in hand
    PaintedRanges erased;  // by them, each byte marked with the first of them to erase it
    std::vector<bool> named(records.size(), false);
    for (std::size_t index = records.size(); index-- > 0;) {
        const RecordPlan &earlier = records[index];
        if (!earlier.known || earlier.announcedBytes == 0)
            continue;
        const std::uint64_t start = earlier.address;
        for (const PaintedRanges::Piece &left : written.gaps(start, start + earlier.checkedBytes))
            for (const PaintedRanges::Piece &wiped : erased.within(left.start, left.end)) {
                if (named[wiped.record])
                    continue;
                named[wiped.record] = true;
                records[wiped.record].problems.push_back(
                    "its erases clear bytes " + rangeText(wiped.start, wiped.end) + " of record " +
                    std::to_string(earlier.number) + " (" + earlier.image +
                    "), which no later record writes again: that image would be lost");
            }
        written.paint(start, start + earlier.announcedBytes, index);
        for (const flash::Erase &erase : earlier.erases) {
            const flash::ErasedRange range = flash::erasedRange(erase);
            erased.paint(range.start, range.end, index);
        }
    }
}

} // namespace

std::span<const std::uint8_t> RecordPlan::sent() const
{
    if (imageBytes)
        return *imageBytes;
    if (imageBuffer)
        return std::span<const std::uint8_t>(*imageBuffer).first(checkedBytes);
    return {};
}

std::optional<sequence::Error> firstProblem(const PackagePlan &plan)
{
    for (const RecordPlan &record : plan.records)
        if (!record.problems.empty())
            return failure(ErrorKind::Refused,
                           "the package is refused, nothing was sent: " + record.image + ": " + record.problems.front(),
                           sequence::Subject::ofRecord(record.number, record.image));
    return std::nullopt;
}

bool PackagePlan::refused() const
{
    return package.knownRecords == 0 ||
           std::any_of(records.begin(), records.end(), [](const RecordPlan &r) { return !r.problems.empty(); });
}

bool PackagePlan::warned() const
{
    return !package.warnings.empty() ||
           std::any_of(records.begin(), records.end(), [](const RecordPlan &r) { return !r.warnings.empty(); });
}

sequence::Outcome<PackagePlan> planPackage(const std::filesystem::path &package, const PackageChecks &checks,
                                           const flash::ImageBuffer *imageBuffer)
{
    sequence::Outcome<CheckedPackage> read = readPackageRecords(package);
    if (!read)
        return read.error();
    PackagePlan plan{std::move(read).value(), {}};
    auto buffer = std::make_unique<flash::ImageBuffer>(); // zero at start, as the program's
    if (imageBuffer)
        *buffer = *imageBuffer;
    std::map<std::filesystem::path, PlainImage> plainImages;
    for (std::size_t index = 0; index < plan.package.records.size(); ++index) {
        if (checks.stopRequested && checks.stopRequested())
            return failure(ErrorKind::Interrupted, "stopped while the package's images were checked; nothing was sent");
        const flash::PackageRecord &record = plan.package.records[index];
        RecordPlan recordPlan;
        recordPlan.number = index + 1;
        recordPlan.kind = record.kind;
        const std::optional<flash::RecordKind> kind = flash::recordKind(record.kind);
        recordPlan.known = kind.has_value();
        if (kind) {
            const std::filesystem::path image = flash::imagePath(plan.package.folder, record.file);
            recordPlan.image = displayedPath(image);
            if (*kind == flash::RecordKind::Download)
                planPlainImage(recordPlan, record, image, checks, plainImages);
            else
                planHexImage(recordPlan,
                             *kind == flash::RecordKind::DownloadHexShort ? flash::HexImageKind::Short
                                                                          : flash::HexImageKind::Full,
                             image, *buffer);
            const std::uint64_t end = std::uint64_t(recordPlan.address) + recordPlan.announcedBytes;
            if (recordPlan.announcedBytes > 0 && end > protocol::FlashBytes)
                recordPlan.problems.push_back("the image's range " + flash::flashAddressText(recordPlan.address) + " to " +
                                              flash::flashAddressText(end - 1) + " runs past the end of the flash (" +
                                              flash::flashAddressText(protocol::FlashBytes - 1) + ")");
            else if (recordPlan.announcedBytes > 0)
                recordPlan.erases = flash::erasePlan(recordPlan.address, recordPlan.announcedBytes);
        }
        plan.records.push_back(std::move(recordPlan));
    }
    noteOverlaps(plan);
    for (RecordPlan &record : plan.records)
        noteUnerasedBytes(record);
    refuseWipes(plan);
    return plan;
}

std::optional<std::size_t> overwrittenBy(const PackagePlan &plan, const RecordPlan &record)
{
    const std::uint64_t end = std::uint64_t(record.address) + record.announcedBytes;
    for (const RecordPlan &later : plan.records) {
        if (later.number <= record.number || !later.known || later.announcedBytes == 0)
            continue;
        const std::uint64_t laterEnd = std::uint64_t(later.address) + later.announcedBytes;
        if (later.address < end && record.address < laterEnd)
            return later.number;
    }
    return std::nullopt;
}

sequence::Outcome<sequence::Done> verifyRecord(DeviceLink &link, sequence::SequenceHost &host, const RecordPlan &record,
                                               const flash::ChecksumWait &wait)
{
    return guardedExchanges(link, [&]() -> sequence::Outcome<sequence::Done> {
        std::optional<DeviceLink::Exclusive> unit = link.claimExclusive();
        if (!unit)
            return failure(ErrorKind::Refused, "another sequence of this program is using the unit");
        const std::optional<std::uint16_t> sum =
            flash::unitChecksum(link, *unit, host, record.address, record.checkedBytes, wait);
        const sequence::Subject about = sequence::Subject::ofRecord(record.number, record.image);
        if (!sum)
            return failure(ErrorKind::NoAnswer, "the unit never reported its checksum", about);
        if (*sum != record.checksum) {
            char text[96];
            std::snprintf(text, sizeof text, "the unit's sum %04X over %s differs from the image's %04X",
                          static_cast<unsigned>(*sum),
                          (flash::flashAddressText(record.address) + "+" + std::to_string(record.checkedBytes)).c_str(),
                          static_cast<unsigned>(record.checksum));
            return failure(ErrorKind::WrongAnswer, text, about);
        }
        return sequence::Done{};
    });
}

} // namespace kdm::operations
