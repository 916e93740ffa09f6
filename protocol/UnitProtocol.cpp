/*
 * Builds the unit's eight-byte commands in place on a report the caller owns, and reads fields out
 * of the unit's replies. Each builder writes the code byte through setCode and then only the bytes
 * its command defines, so any other byte keeps what the last command built on that report left
 * there. The erase, range and timingGroup helpers fill every byte from 2 to 7. Reply readers take
 * the whole input report and skip index 0, the report ID; only checksumStatus checks the reply's
 * length, so the others expect it to hold every byte they read.
 */
#include "UnitProtocol.h"

#include <algorithm>

namespace kdm::protocol {

// Writes low byte first: 0x123456 at 2 gives bytes 2, 3, 4 = 0x56, 0x34, 0x12. Bits above bit 23
// are dropped.
void put24(CommandBytes8 &report, std::size_t at, std::uint32_t value)
{
    report[at] = static_cast<std::uint8_t>(value & 0xFF);
    report[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
    report[at + 2] = static_cast<std::uint8_t>((value >> 16) & 0xFF);
}

// The inverse of put24: bytes 0x56, 0x34, 0x12 read back as 0x123456.
std::uint32_t get24(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return bytes[at] | (bytes[at + 1] << 8) | (std::uint32_t{bytes[at + 2]} << 16);
}

std::uint16_t get16(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

namespace {

// Sets bytes 0 and 1 only; callers that need more bytes write them afterwards.
void setCode(CommandBytes8 &report, Command command, std::uint8_t byte1)
{
    report[0] = code(command);
    report[1] = byte1;
}

// Address in bytes 2-4 and the confirmation in 5-7, so all eight bytes are set.
void erase(CommandBytes8 &report, Command command, std::uint32_t address)
{
    setCode(report, command, 0);
    put24(report, 2, address);
    std::copy(EraseConfirmation.begin(), EraseConfirmation.end(), report.begin() + 5);
}

// Address in bytes 2-4, count in 5-7: a count of 0x100 gives bytes 5-7 = 00 01 00.
void range(CommandBytes8 &report, Command command, std::uint32_t address, std::uint32_t byteCount)
{
    setCode(report, command, 0);
    put24(report, 2, address);
    put24(report, 5, byteCount);
}

// The 16-bit address fills bytes 2-3, low first, and the four group bytes fill 4-7.
void timingGroup(CommandBytes8 &report, Command command, std::uint16_t address,
                 std::span<const std::uint8_t, TimingGroupBytes> group)
{
    setCode(report, command, 0);
    report[2] = static_cast<std::uint8_t>(address & 0xFF);
    report[3] = static_cast<std::uint8_t>(address >> 8);
    std::copy(group.begin(), group.end(), report.begin() + 4);
}

} // namespace

void sectorErase(CommandBytes8 &report, std::uint32_t address)
{
    erase(report, Command::SectorErase, address);
}

void blockErase(CommandBytes8 &report, std::uint32_t address)
{
    erase(report, Command::BlockErase, address);
}

void flashWrite(CommandBytes8 &report, std::uint32_t address, std::uint32_t byteCount)
{
    range(report, Command::FlashWrite, address, byteCount);
}

void flashChecksum(CommandBytes8 &report, std::uint32_t address, std::uint32_t byteCount)
{
    range(report, Command::FlashChecksum, address, byteCount);
}

// A reply shorter than four bytes, or with byte 1 other than 1, gives the default: not ready, sum
// 0. The reply [id, 1, 0x34, 0x12] gives ready with sum 0x1234.
ChecksumStatus checksumStatus(std::span<const std::uint8_t> replyReport)
{
    if (replyReport.size() < 4 || replyReport[1] != 1)
        return {};
    return {true, get16(replyReport, 2)};
}

// The cast wraps each addition modulo 65536: a sum of 0xFFFF plus a byte of 2 gives 1.
std::uint16_t addToSum(std::uint16_t sum, std::span<const std::uint8_t> bytes)
{
    for (std::uint8_t byte : bytes)
        sum = static_cast<std::uint16_t>(sum + byte);
    return sum;
}

void microcontrollerWrite(CommandBytes8 &report)
{
    setCode(report, Command::MicrocontrollerWrite, 0);
}

bool presenceAnswered(std::span<const std::uint8_t> replyReport)
{
    // Needs at least nine bytes: the report ID and reply bytes 1 to 8.
    const std::span<const std::uint8_t> replyBytes = replyReport.subspan(1, CommandBytes);
    return std::any_of(replyBytes.begin(), replyBytes.end(), [](std::uint8_t byte) { return byte != 0; });
}

void timingAccess(CommandBytes8 &report, bool open)
{
    setCode(report, Command::TimingAccess, open ? 1 : 0);
}

std::uint16_t timingBase(std::span<const std::uint8_t> replyReport)
{
    return get16(replyReport, 1);
}

void timingRead(CommandBytes8 &report, std::uint16_t address)
{
    setCode(report, Command::TimingRead, 0);
    report[2] = static_cast<std::uint8_t>(address & 0xFF);
    report[3] = static_cast<std::uint8_t>(address >> 8);
}

std::span<const std::uint8_t, TimingReadBytes> timingReadBytes(std::span<const std::uint8_t> replyReport)
{
    return replyReport.subspan<1, TimingReadBytes>();
}

void timingWrite(CommandBytes8 &report, std::uint16_t address, std::span<const std::uint8_t, TimingGroupBytes> group)
{
    timingGroup(report, Command::TimingWrite, address, group);
}

void timingWriteEnd(CommandBytes8 &report, std::uint16_t address,
                    std::span<const std::uint8_t, TimingGroupBytes> group)
{
    timingGroup(report, Command::TimingWriteEnd, address, group);
}

// Exact, case-sensitive comparison against each table name in order; an unknown name gives
// nullopt.
std::optional<RemoteKeyCode> remoteKeyNamed(std::string_view name)
{
    for (const NamedRemoteKey &key : RemoteKeys)
        if (key.name == name)
            return key.code;
    return std::nullopt;
}

void remoteKey(CommandBytes8 &report, std::uint8_t key)
{
    setCode(report, Command::RemoteKey, key);
}

void frameInfo(CommandBytes8 &report)
{
    // Not through setCode, so byte 1 keeps what the previous command left.
    report[0] = code(Command::FrameInfo);
}

FrameInfoReply frameInfoReply(std::span<const std::uint8_t> replyReport)
{
    // Needs at least six bytes; width and height are read low byte first.
    return {get16(replyReport, 1), get16(replyReport, 3), replyReport[5]};
}

void lineRead(CommandBytes8 &report, std::uint8_t reports)
{
    setCode(report, Command::LineRead, reports);
}

std::span<const std::uint8_t, LinePayloadBytes> linePayload(std::span<const std::uint8_t> replyReport)
{
    return replyReport.subspan<1, LinePayloadBytes>();
}

void freezeSet(CommandBytes8 &report, std::uint8_t state)
{
    setCode(report, Command::FreezeSet, state);
}

void imageMemory(CommandBytes8 &report, std::uint8_t action)
{
    setCode(report, Command::ImageMemory, action);
}

} // namespace kdm::protocol
