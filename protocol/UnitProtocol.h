// The KDM-9's commands as the programs send them and its replies as they read
// them: the one place that knows which byte means what.
//
// Every command goes out as eight bytes. Most are built on the program's
// shared CommandReport, and each builder below sets exactly the bytes its
// command defines: the bytes it leaves alone go out as the previous command
// left them, which the unit has always seen. StatusPoll and PresenceQuery are
// whole reports of their own and never touch CommandReport. Replies are read
// from ReplyReport, index 0 the report ID and index n reply byte n.
//
// Multi-byte fields are little-endian: flash addresses and byte counts 24-bit,
// timing addresses, frame sizes and checksums 16-bit.
#pragma once

#include "HidInterface.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kdm {

using CommandBytes8 = std::array<std::uint8_t, 8>;

enum class Command : std::uint8_t {
    StatusPoll = 0,            // result of a flash checksum: byte 1 = 1 when ready, bytes 2-3 the sum
    FlashWrite = 1,            // the next (count / 8) reports are pure data; one reply after the last
    PresenceQuery = 2,         // any non-zero reply byte means the unit answers
    SectorErase = 4,           // 4 KB sector, confirmation 55 AA 55 in bytes 5-7
    BlockErase = 5,            // 32 KB block, same confirmation
    FlashChecksum = 6,         // 16-bit byte sum of a flash range, fetched with StatusPoll; no reply
    MicrocontrollerWrite = 11, // the unit writes its own microcontroller; no reply
    TimingAccess = 15,         // byte 1 = 1 open (reply: register block address), 0 close
    TimingRead = 16,           // eight register bytes from the address in bytes 2-3
    TimingWrite = 17,          // bytes 4-7 stored at the address in bytes 2-3
    TimingWriteEnd = 18,       // concludes timing writes
    RemoteKey = 19,            // byte 1 = remote-control key code
    FrameInfo = 20,            // width, height and FPGA selection of the input frame
    LineRead = 21,             // byte 1 = number of 64-byte reports carrying the next line
    FreezeSet = 22,            // byte 1 = still-picture state
    ImageMemory = 23,          // stored-image slots: record, show, back to live
};

constexpr std::uint8_t code(Command command)
{
    return static_cast<std::uint8_t>(command);
}

// Identities each program accepts as the unit. The update tool also takes the
// unit's boot-loader identity.
inline constexpr UsbIdentity Kdm9Identity{0x17A7, 0x0002};
inline constexpr UsbIdentity Kdm9LoaderIdentity{0x04D8, 0x0001};
inline constexpr std::array<UsbIdentity, 1> KdmtoolIdentities{Kdm9Identity};
inline constexpr std::array<UsbIdentity, 2> KdmupdateIdentities{Kdm9Identity, Kdm9LoaderIdentity};

// What every caller may rely on whatever the unit's descriptor says: an output
// report holds the report ID and eight command bytes, an input report the
// report ID and 64 reply bytes.
inline constexpr int CommandBytes = 8;
inline constexpr int ReplyPayloadBytes = 64;
inline constexpr ReportLengths UnitMinimumLengths{1 + ReplyPayloadBytes, 1 + CommandBytes};

namespace protocol {

// --- Fields -----------------------------------------------------------------

// 24-bit little-endian field at bytes at..at+2.
void put24(CommandBytes8 &report, std::size_t at, std::uint32_t value);
std::uint32_t get24(std::span<const std::uint8_t> bytes, std::size_t at);
// 16-bit little-endian field at bytes at..at+1.
std::uint16_t get16(std::span<const std::uint8_t> bytes, std::size_t at);

// --- Flash ------------------------------------------------------------------

inline constexpr std::uint32_t FlashBytes = 0x200000; // the unit's flash: 2 MiB from address 0
inline constexpr std::uint32_t SectorBytes = 0x1000; // SectorErase
inline constexpr std::uint32_t BlockBytes = 0x8000;  // BlockErase
inline constexpr std::uint32_t ReportDataBytes = 8;  // image bytes per data report of a write stream
// The bytes a write stream announces for an image: its length rounded up to whole data reports.
constexpr std::uint32_t roundedToReports(std::uint32_t length)
{
    return (length + ReportDataBytes - 1) / ReportDataBytes * ReportDataBytes;
}
// Bytes 5-7 of both erases; without them the unit erases nothing.
inline constexpr std::array<std::uint8_t, 3> EraseConfirmation{0x55, 0xAA, 0x55};

// All eight bytes: code, 0, address (bytes 2-4), confirmation or count (5-7).
void sectorErase(CommandBytes8 &report, std::uint32_t address);
void blockErase(CommandBytes8 &report, std::uint32_t address);
void flashWrite(CommandBytes8 &report, std::uint32_t address, std::uint32_t byteCount);
void flashChecksum(CommandBytes8 &report, std::uint32_t address, std::uint32_t byteCount);

// Eight zero bytes, sent as a report of its own.
inline constexpr CommandBytes8 StatusPollReport{};

// What a StatusPoll reply says about the checksum the unit was asked for.
struct ChecksumStatus {
    bool ready = false;    // reply byte 1 == 1
    std::uint16_t sum = 0; // reply bytes 2 (low) and 3 (high); meaningful when ready
};
ChecksumStatus checksumStatus(std::span<const std::uint8_t> replyReport);

// The 16-bit byte sum the unit computes, continued over `bytes`.
std::uint16_t addToSum(std::uint16_t sum, std::span<const std::uint8_t> bytes);

// Bytes 0 and 1 (11, 0); bytes 2-7 go out as the previous command left them.
void microcontrollerWrite(CommandBytes8 &report);

// --- Presence ----------------------------------------------------------------

// [2, 0, 0, 0, 0, 0, 0, 0], sent as a report of its own.
inline constexpr CommandBytes8 PresenceQueryReport{code(Command::PresenceQuery), 0, 0, 0, 0, 0, 0, 0};
// The unit answers when any of reply bytes 1 to 8 is not zero.
bool presenceAnswered(std::span<const std::uint8_t> replyReport);

// --- Timing registers ---------------------------------------------------------

inline constexpr int TimingReadBytes = 8;  // register bytes per TimingRead
inline constexpr int TimingGroupBytes = 4; // register bytes per TimingWrite

// Bytes 0 and 1: 1 opens access, 0 closes it.
void timingAccess(CommandBytes8 &report, bool open);
// The register block's address from the reply to an opening: reply bytes 1 (low) and 2.
std::uint16_t timingBase(std::span<const std::uint8_t> replyReport);
// Bytes 0 to 3: code, 0, address low, address high.
void timingRead(CommandBytes8 &report, std::uint16_t address);
// The eight register bytes of a TimingRead reply: reply bytes 1 to 8.
std::span<const std::uint8_t, TimingReadBytes> timingReadBytes(std::span<const std::uint8_t> replyReport);
// All eight bytes: code, 0, address low, address high, the four register bytes.
void timingWrite(CommandBytes8 &report, std::uint16_t address, std::span<const std::uint8_t, TimingGroupBytes> group);
// TimingWriteEnd carries the bytes of the TimingWrite it concludes.
void timingWriteEnd(CommandBytes8 &report, std::uint16_t address,
                    std::span<const std::uint8_t, TimingGroupBytes> group);

// --- Remote control -------------------------------------------------------------

// The unit's remote-control key codes. They are the unit's own and follow no
// rule: the three -/+ pairs carry unrelated codes.
enum class RemoteKeyCode : std::uint8_t {
    AutoAdjust = 0x00,
    VideoS = 0x01,
    D = 0x15,
    Rgb = 0x17,
    Status = 0x1B,
    ModeMinus = 0x1E,
    ModePlus = 0x16,
    UpLeft = 0x51,
    Up = 0x0C,
    UpRight = 0x52,
    Left = 0x08,
    Zoom = 0x03,
    Right = 0x04,
    Down = 0x10,
    DownLeft = 0x53,
    DownRight = 0x54,
    Small = 0x40,
    Large = 0x49,
    HomeA = 0x4B,
    HomeB = 0x4C,
    HomeC = 0x4D,
    HomeRec = 0x4E,
    Menu = 0x05,
    MenuUpLeft = 0x06,
    MenuDownRight = 0x07,
    Ok = 0x18,
    Freeze = 0x42,
    OverscanPlus = 0x43,
    OverscanMinus = 0x46,
    BrightnessPlus = 0x44,
    BrightnessMinus = 0x47,
    Aspect = 0x45,
};

// Each key with the name a command line gives it, in the order of the remote
// control panel's key table.
struct NamedRemoteKey {
    std::string_view name;
    RemoteKeyCode code;
};
inline constexpr std::array<NamedRemoteKey, 32> RemoteKeys{{
    {"auto-adjust", RemoteKeyCode::AutoAdjust},
    {"video-s", RemoteKeyCode::VideoS},
    {"d", RemoteKeyCode::D},
    {"rgb", RemoteKeyCode::Rgb},
    {"status", RemoteKeyCode::Status},
    {"mode-minus", RemoteKeyCode::ModeMinus},
    {"mode-plus", RemoteKeyCode::ModePlus},
    {"up-left", RemoteKeyCode::UpLeft},
    {"up", RemoteKeyCode::Up},
    {"up-right", RemoteKeyCode::UpRight},
    {"left", RemoteKeyCode::Left},
    {"zoom", RemoteKeyCode::Zoom},
    {"right", RemoteKeyCode::Right},
    {"down", RemoteKeyCode::Down},
    {"down-left", RemoteKeyCode::DownLeft},
    {"down-right", RemoteKeyCode::DownRight},
    {"small", RemoteKeyCode::Small},
    {"large", RemoteKeyCode::Large},
    {"home-a", RemoteKeyCode::HomeA},
    {"home-b", RemoteKeyCode::HomeB},
    {"home-c", RemoteKeyCode::HomeC},
    {"home-rec", RemoteKeyCode::HomeRec},
    {"menu", RemoteKeyCode::Menu},
    {"menu-up-left", RemoteKeyCode::MenuUpLeft},
    {"menu-down-right", RemoteKeyCode::MenuDownRight},
    {"ok", RemoteKeyCode::Ok},
    {"freeze", RemoteKeyCode::Freeze},
    {"overscan-plus", RemoteKeyCode::OverscanPlus},
    {"overscan-minus", RemoteKeyCode::OverscanMinus},
    {"brightness-plus", RemoteKeyCode::BrightnessPlus},
    {"brightness-minus", RemoteKeyCode::BrightnessMinus},
    {"aspect", RemoteKeyCode::Aspect},
}};
std::optional<RemoteKeyCode> remoteKeyNamed(std::string_view name);

// Bytes 0 and 1: code, key.
void remoteKey(CommandBytes8 &report, std::uint8_t key);

// --- Frame capture -------------------------------------------------------------

inline constexpr int LinePayloadBytes = ReplyPayloadBytes; // picture bytes per line report
inline constexpr std::uint8_t FpgaSelectionB2 = 2;

// Byte 0 only: byte 1 goes out as the previous command left it.
void frameInfo(CommandBytes8 &report);
struct FrameInfoReply {
    int width = 0;              // reply bytes 1 (low) and 2
    int height = 0;             // reply bytes 3 (low) and 4
    std::uint8_t fpgaSelection; // reply byte 5
};
FrameInfoReply frameInfoReply(std::span<const std::uint8_t> replyReport);
// Bytes 0 and 1: code, the number of 64-byte reports that carry the line.
void lineRead(CommandBytes8 &report, std::uint8_t reports);
// The picture bytes of one line report: reply bytes 1 to 64.
std::span<const std::uint8_t, LinePayloadBytes> linePayload(std::span<const std::uint8_t> replyReport);
// Bytes 0 and 1: code, still-picture state.
void freezeSet(CommandBytes8 &report, std::uint8_t state);

// --- Stored-image slots -----------------------------------------------------------

inline constexpr int StoredImageSlots = 4;
// ImageMemory byte 1. Recording into slot n is three steps (0xA0, 0xC0, 0x80
// plus 5n); showing slot n is one (0xC0 plus 4n); 0x80 returns to the live picture.
inline constexpr std::array<std::array<std::uint8_t, 3>, StoredImageSlots> RecordSteps{{
    {0xA0, 0xC0, 0x80},
    {0xA5, 0xC5, 0x85},
    {0xAA, 0xCA, 0x8A},
    {0xAF, 0xCF, 0x8F},
}};
inline constexpr std::array<std::uint8_t, StoredImageSlots> ShowStoredImage{0xC0, 0xC4, 0xC8, 0xCC};
inline constexpr std::uint8_t LivePicture = 0x80;
// Bytes 0 and 1: code, action.
void imageMemory(CommandBytes8 &report, std::uint8_t action);

} // namespace protocol

} // namespace kdm
