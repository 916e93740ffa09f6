/*
 * Keeps the shared TimingState's byte mirror of the unit's timing register block in step with the
 * unit. readFromUnit runs first: the reply to its access command sets TimingBase, from which
 * unitAddress maps each mirror offset to a 16-bit unit address. Writes go out one group of bytes
 * at a time through exchangeGroup, as a plain write or an ending write. writeFileBlock sends only
 * plain writes and leaves its last group for concludeWrites. Files hold the raw mirror bytes.
 */
#include "TimingAdjustment.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace kdmtool {

namespace protocol = kdm::protocol;

using kdm::exchangeCommandReport;

TimingAdjustment::TimingAdjustment(kdm::DeviceLink &link, TimingState &state) : m_link(link), m_state(state) {}

// A two-byte parameter is high byte times 256 plus low byte: high 0x01 and low 0x2C give 300.
int TimingAdjustment::value(const TimingParameter &parameter) const
{
    const auto &mirror = m_state.TimingMirror;
    const int low = mirror[static_cast<std::size_t>(parameter.lowOffset)];
    if (parameter.highOffset < 0)
        return low;
    return mirror[static_cast<std::size_t>(parameter.highOffset)] * 256 + low;
}

// Base plus offset must fit in 16 bits: base 0xFFF0 with offset 0x20 gives 0x10010, so no address.
std::optional<std::uint16_t> TimingAdjustment::unitAddress(int offset) const
{
    const int address = m_state.TimingBase + offset;
    if (address > 0xFFFF)
        return std::nullopt;
    return static_cast<std::uint16_t>(address);
}

// Offsets only grow from zero, so if the block's last byte is addressable, every byte before it is
// too.
bool TimingAdjustment::blockAddressable() const
{
    return unitAddress(BlockBytes - 1).has_value();
}

// Dereferences the address unchecked, so callers first make sure the block is addressable
// (canWrite does). Sends GroupBytes mirror bytes starting at offset.
void TimingAdjustment::exchangeGroup(bool end, int offset)
{
    const std::uint16_t address = *unitAddress(offset);
    const std::span<const std::uint8_t, GroupBytes> group(m_state.TimingMirror.data() + offset, GroupBytes);
    if (end)
        protocol::timingWriteEnd(m_link.CommandReport, address, group);
    else
        protocol::timingWrite(m_link.CommandReport, address, group);
    exchangeCommandReport(m_link);
}

TimingAdjustment::Change TimingAdjustment::change(const TimingParameter &parameter, int value)
{
    // Bits above the sixteenth are dropped: 300 splits into low 0x2C and high 0x01.
    const auto low = static_cast<std::uint8_t>(value & 0xFF);
    const auto high = static_cast<std::uint8_t>((value >> 8) & 0xFF);
    auto &mirror = m_state.TimingMirror;
    const auto lowAt = static_cast<std::size_t>(parameter.lowOffset);
    const bool twoBytes = parameter.highOffset >= 0;
    const auto highAt = static_cast<std::size_t>(parameter.highOffset);

    // A value the mirror already holds sends nothing.
    if (mirror[lowAt] == low && (!twoBytes || mirror[highAt] == high))
        return Change::Unchanged;
    // Nothing goes into the mirror that cannot reach the unit, so the two agree.
    if (!canWrite())
        return Change::Refused;

    mirror[lowAt] = low;
    if (twoBytes)
        mirror[highAt] = high;
    // The same group goes out twice, first as a plain write, then as an ending write.
    exchangeGroup(false, parameter.groupOffset);
    exchangeGroup(true, parameter.groupOffset);
    return Change::Written;
}

TimingAdjustment::Opening TimingAdjustment::readFromUnit(kdm::sequence::SequenceHost &host)
{
    protocol::timingAccess(m_link.CommandReport, true);
    // The reply to the access command carries the block's base address.
    exchangeCommandReport(m_link);
    bool everyReplyArrived = m_link.replyArrived();
    m_state.TimingBase = protocol::timingBase(m_link.ReplyReport());
    if (!blockAddressable())
        return Opening::Unaddressable;

    for (int offset = 0; offset < BlockBytes; offset += ReadBytes) {
        protocol::timingRead(m_link.CommandReport, *unitAddress(offset));
        exchangeCommandReport(m_link);
        // A lost reply is only noted; its bytes are still copied into the mirror.
        everyReplyArrived = everyReplyArrived && m_link.replyArrived();
        const auto bytes = protocol::timingReadBytes(m_link.ReplyReport());
        std::copy(bytes.begin(), bytes.end(), m_state.TimingMirror.begin() + offset);
        // An interrupted pause returns with the mirror only partly read.
        if (!host.pause(PauseTicks))
            return Opening::Interrupted;
    }
    return everyReplyArrived ? Opening::Read : Opening::Incomplete;
}

void TimingAdjustment::closeAccess()
{
    protocol::timingAccess(m_link.CommandReport, false);
    exchangeCommandReport(m_link);
}

TimingAdjustment::FileRead TimingAdjustment::readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, QStringLiteral("cannot open %1: %2").arg(path, file.errorString())};
    FileBlock block{};
    // The block starts zeroed and only FileBytesUsed bytes are read, so any further bytes in the
    // file are ignored.
    const qint64 read = file.read(reinterpret_cast<char *>(block.data()), FileBytesUsed);
    if (read < 0)
        return {std::nullopt, QStringLiteral("cannot read %1: %2").arg(path, file.errorString())};
    if (read < FileBytesUsed)
        return {std::nullopt,
                QStringLiteral("%1 holds %2 bytes, fewer than %3").arg(path).arg(read).arg(FileBytesUsed)};
    return {block, {}};
}

std::optional<QString> TimingAdjustment::saveFile(const QString &path) const
{
    // The dialog hands back its name pattern when the user just confirms it;
    // that is no file name to create.
    if (QFileInfo(path).fileName().contains(QLatin1Char('*')) || QFileInfo(path).fileName().contains(QLatin1Char('?')))
        return QStringLiteral("%1 is a name pattern, not a file name").arg(path);
    QSaveFile file(path);
    // Unbuffered, so that a short write shows here: a buffered one is cut
    // short at commit() without notice and the truncated file put in place.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return QStringLiteral("cannot create %1: %2").arg(path, file.errorString());
    const auto &mirror = m_state.TimingMirror;
    const auto size = static_cast<qint64>(mirror.size());
    // QSaveFile puts the new file in place only on commit, so a failed write leaves any existing
    // file as it was.
    if (file.write(reinterpret_cast<const char *>(mirror.data()), size) != size || !file.commit())
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return std::nullopt;
}

bool TimingAdjustment::canWrite() const
{
    // Writing is also refused while the link is claimed.
    return blockAddressable() && !m_link.isClaimed();
}

TimingAdjustment::Loading TimingAdjustment::writeFileBlock(const std::optional<FileBlock> &block,
                                                           kdm::sequence::SequenceHost &host)
{
    if (!canWrite())
        return Loading::Refused;
    if (block)
        std::copy(block->begin(), block->end(), m_state.TimingMirror.begin());
    for (int offset = 0; offset < WrittenGroups * GroupBytes; offset += GroupBytes) {
        exchangeGroup(false, offset);
        // Each group is sent without an ending. Only the last group sent is recorded, so an
        // interrupted load still leaves concludeWrites one group to end.
        m_unconcludedGroup = offset;
        if (!host.pause(PauseTicks))
            return Loading::Interrupted;
    }
    return Loading::Written;
}

void TimingAdjustment::concludeWrites()
{
    // With no write pending, nothing is sent. The reset makes a second call send nothing.
    if (!m_unconcludedGroup)
        return;
    exchangeGroup(true, *m_unconcludedGroup);
    m_unconcludedGroup.reset();
}

} // namespace kdmtool
