/*
 * Carries out the timing window's work on a shared TimingState: readFromUnit fills the mirror from
 * the unit, change and writeFileBlock store bytes in the mirror and send them group by group, and
 * concludeWrites sends the TimingWriteEnd a file load still owes. Writes are refused up front
 * unless canWrite() holds, so the mirror takes no value that cannot reach the unit. readFile and
 * saveFile move bytes between files and the mirror alone.
 */
#include "TimingAdjustment.h"

#include "Files.h"

#include "devicelink/RefusalGuard.h"

#include <algorithm>

namespace kdm::operations {

namespace {

using sequence::ErrorKind;
using sequence::failure;

} // namespace

TimingAdjustment::TimingAdjustment(DeviceLink &link, TimingState &state) : m_link(link), m_state(state) {}

// One-byte parameters have a negative highOffset; otherwise the high byte is scaled by 256, so
// 0x12 high and 0x34 low give 4660.
int TimingAdjustment::value(const TimingParameter &parameter) const
{
    const auto &mirror = m_state.TimingMirror;
    const int low = mirror[static_cast<std::size_t>(parameter.lowOffset)];
    if (parameter.highOffset < 0)
        return low;
    return mirror[static_cast<std::size_t>(parameter.highOffset)] * 256 + low;
}

// The sum is taken in int, so a base of 0xFFC0 plus offset 79 gives 0x1000F and is refused instead
// of wrapping to 0x000F.
std::optional<std::uint16_t> TimingAdjustment::unitAddress(int offset) const
{
    const int address = m_state.TimingBase + offset;
    if (address > 0xFFFF)
        return std::nullopt;
    return static_cast<std::uint16_t>(address);
}

bool TimingAdjustment::blockAddressable() const
{
    return unitAddress(BlockBytes - 1).has_value();
}

void TimingAdjustment::exchangeGroup(bool end, int offset)
{
    // The dereference relies on blockAddressable(): change and writeFileBlock check canWrite()
    // first, and concludeWrites replays an offset writeFileBlock already sent.
    const std::uint16_t address = *unitAddress(offset);
    // The group is read straight from the mirror, so callers store the new bytes there before
    // sending.
    const std::span<const std::uint8_t, GroupBytes> group(m_state.TimingMirror.data() + offset, GroupBytes);
    if (end)
        protocol::timingWriteEnd(m_link.CommandReport, address, group);
    else
        protocol::timingWrite(m_link.CommandReport, address, group);
    exchangeCommandReport(m_link);
}

sequence::Error TimingAdjustment::refusedWrite() const
{
    if (!blockAddressable())
        return failure(ErrorKind::Refused, "the unit places its timing block past 0xFFFF: nothing is written");
    return failure(ErrorKind::Refused, "a flash download holds the unit: nothing is written");
}

sequence::Outcome<TimingAdjustment::Change> TimingAdjustment::change(const TimingParameter &parameter, int value)
{
    // A value of 300 splits into low 44 and high 1; a one-byte parameter ignores the high byte.
    const auto low = static_cast<std::uint8_t>(value & 0xFF);
    const auto high = static_cast<std::uint8_t>((value >> 8) & 0xFF);
    auto &mirror = m_state.TimingMirror;
    const auto lowAt = static_cast<std::size_t>(parameter.lowOffset);
    const bool twoBytes = parameter.highOffset >= 0;
    const auto highAt = static_cast<std::size_t>(parameter.highOffset);

    // Nothing is sent when every byte the parameter uses already matches.
    if (mirror[lowAt] == low && (!twoBytes || mirror[highAt] == high))
        return Change::Unchanged;
    // Nothing goes into the mirror that cannot reach the unit, so the two agree.
    if (!canWrite())
        return refusedWrite();

    return guardedExchanges(m_link, [&]() -> sequence::Outcome<Change> {
        mirror[lowAt] = low;
        if (twoBytes)
            mirror[highAt] = high;
        // The same group goes out twice, first as TimingWrite and then as TimingWriteEnd, which
        // concludes it.
        exchangeGroup(false, parameter.groupOffset);
        exchangeGroup(true, parameter.groupOffset);
        return Change::Written;
    });
}

TimingAdjustment::Finished TimingAdjustment::readFromUnit(sequence::SequenceHost &host)
{
    return guardedExchanges(m_link, [&] { return readBlock(host); });
}

TimingAdjustment::Finished TimingAdjustment::readBlock(sequence::SequenceHost &host)
{
    protocol::timingAccess(m_link.CommandReport, true);
    exchangeCommandReport(m_link);
    // A lost reply is counted rather than stopping the read; a lost access reply leaves TimingBase
    // taken from zeros.
    int lostReplies = m_link.replyArrived() ? 0 : 1;
    m_state.TimingBase = protocol::timingBase(m_link.ReplyReport());
    if (!blockAddressable())
        return failure(ErrorKind::WrongAnswer, "the unit places its timing block past 0xFFFF: nothing read");

    // Steps of ReadBytes cover offsets 0 to 79; each reply is copied in before the stop check, so
    // an interrupted read leaves the earlier bytes in the mirror.
    for (int offset = 0; offset < BlockBytes; offset += ReadBytes) {
        protocol::timingRead(m_link.CommandReport, *unitAddress(offset));
        exchangeCommandReport(m_link);
        lostReplies += m_link.replyArrived() ? 0 : 1;
        const auto bytes = protocol::timingReadBytes(m_link.ReplyReport());
        std::copy(bytes.begin(), bytes.end(), m_state.TimingMirror.begin() + offset);
        if (!host.pause(PauseTicks))
            return failure(ErrorKind::Interrupted, "stopped while the timing block was read");
    }
    // The loss is reported only after the whole block, with its count, so the caller knows the
    // mirror may hold false zeros.
    if (lostReplies > 0)
        return failure(ErrorKind::NoAnswer, std::to_string(lostReplies) +
                                                " replies of the unit were lost while the timing block was "
                                                "read: the values read as 0 may be wrong");
    return sequence::Done{};
}

TimingAdjustment::Finished TimingAdjustment::closeAccess()
{
    return guardedExchanges(m_link, [&]() -> Finished {
        protocol::timingAccess(m_link.CommandReport, false);
        exchangeCommandReport(m_link);
        return sequence::Done{};
    });
}

sequence::Outcome<TimingAdjustment::FileBlock> TimingAdjustment::readFile(const std::filesystem::path &path)
{
    sequence::Outcome<std::vector<std::uint8_t>> bytes = readFileStart(path, FileBytesUsed);
    if (!bytes)
        return bytes.error();
    if (bytes->size() < FileBytesUsed) {
        const std::string shown = displayedPath(path);
        return failure(ErrorKind::Refused,
                       shown + " holds " + std::to_string(bytes->size()) + " bytes, fewer than " +
                           std::to_string(FileBytesUsed),
                       sequence::Subject::ofFile(shown));
    }
    FileBlock block{};
    std::copy(bytes->begin(), bytes->end(), block.begin());
    return block;
}

TimingAdjustment::Finished TimingAdjustment::saveFile(const std::filesystem::path &path) const
{
    // The dialog hands back its name pattern when the user just confirms it;
    // that is no file name to create.
    const std::string name = displayedPath(path.filename());
    if (name.find_first_of("*?") != std::string::npos) {
        const std::string shown = displayedPath(path);
        return failure(ErrorKind::Refused, shown + " is a name pattern, not a file name",
                       sequence::Subject::ofOutput(shown));
    }
    // All 257 mirror bytes are saved, one more than readFile takes back.
    return writeWholeFile(path, {m_state.TimingMirror});
}

bool TimingAdjustment::canWrite() const
{
    return blockAddressable() && !m_link.isClaimed();
}

TimingAdjustment::Finished TimingAdjustment::writeFileBlock(const std::optional<FileBlock> &block,
                                                            sequence::SequenceHost &host)
{
    if (!canWrite())
        return refusedWrite();
    return guardedExchanges(m_link, [&]() -> Finished {
        // Without a block the mirror's current bytes are sent as they stand.
        if (block)
            std::copy(block->begin(), block->end(), m_state.TimingMirror.begin());
        for (int offset = 0; offset < WrittenGroups * GroupBytes; offset += GroupBytes) {
            exchangeGroup(false, offset);
            // Remembered after each send so concludeWrites can end the last group even when a
            // pause interrupts the loop.
            m_unconcludedGroup = offset;
            if (!host.pause(PauseTicks))
                return failure(ErrorKind::Interrupted, "stopped during the writes; they are still to be concluded");
        }
        return sequence::Done{};
    });
}

TimingAdjustment::Finished TimingAdjustment::concludeWrites()
{
    // Without a pending group there is nothing to conclude and no exchange is made.
    if (!m_unconcludedGroup)
        return sequence::Done{};
    return guardedExchanges(m_link, [&]() -> Finished {
        exchangeGroup(true, *m_unconcludedGroup);
        // Cleared so a repeated call sends no second TimingWriteEnd.
        m_unconcludedGroup.reset();
        return sequence::Done{};
    });
}

} // namespace kdm::operations
