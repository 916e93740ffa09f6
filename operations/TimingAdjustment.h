// The timing window's exchanges with the unit and its files, apart from the
// window: the change handling of the fourteen values, the reading of the
// register block when the window opens, the timing data files and the writing
// of a loaded file back to the unit. Works on the program-wide TimingMirror
// and TimingBase.
//
// Addresses: mirror offset n is the unit register at TimingBase + n, sent as
// the 16-bit address it is (low byte in report byte 2, high in byte 3). While
// TimingBase low is at most 175 the high byte never changes inside the block;
// a block the unit places higher carries into the high byte rather than
// wrapping onto registers below it. A block that would run past 0xFFFF is not
// touched at all (blockAddressable()).
#pragma once

#include "TimingParameters.h"

#include "devicelink/DeviceLink.h"
#include "protocol/UnitProtocol.h"
#include "sequence/Outcome.h"
#include "sequence/SequenceHost.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace kdm::operations {

// The unit's timing register block as this program last read, changed or
// loaded it, and the unit address of its first byte. Both outlive the timing
// window: a file is written back at the address of the last opening.
struct TimingState {
    static constexpr std::size_t TimingMirrorSize = 257;
    std::array<std::uint8_t, TimingMirrorSize> TimingMirror{};
    std::uint16_t TimingBase = 0;
};

class TimingAdjustment {
public:
    static constexpr int BlockBytes = 80;     // read from the unit at every opening
    static constexpr int ReadBytes = protocol::TimingReadBytes;
    static constexpr int GroupBytes = protocol::TimingGroupBytes;
    static constexpr int WrittenGroups = 19;  // a loaded file: offsets 0 to 75
    static constexpr int PauseTicks = 3;      // after each read, and each write of a loaded file
    static constexpr int FileBytesUsed = 256; // a file's bytes that reach the mirror

    using FileBlock = std::array<std::uint8_t, FileBytesUsed>;

    using Finished = sequence::Outcome<sequence::Done>;

    TimingAdjustment(DeviceLink &link, TimingState &state);

    // The parameter's value as the mirror holds it. A two-byte value may
    // exceed the parameter's maximum when the unit or a file put it there.
    int value(const TimingParameter &parameter) const;

    enum class Change {
        Unchanged, // the mirror already holds the value: nothing sent
        Written,   // stored in the mirror, TimingWrite and TimingWriteEnd sent
    };
    // The change handling of one parameter for a new value within 0 to 65535.
    // Refused when canWrite() is false: the mirror keeps the old value,
    // nothing is sent.
    [[nodiscard]] sequence::Outcome<Change> change(const TimingParameter &parameter, int value);

    // The opening: TimingAccess open (which tells TimingBase), then ten
    // TimingReads into the mirror, each followed by a pause of PauseTicks on
    // `host`; a stop request ends it after the read in hand (Interrupted).
    // WrongAnswer when the block runs past 0xFFFF: TimingBase is set, nothing
    // read. A lost reply does not stop it, but it ends with NoAnswer, its
    // bytes read as zeros, and the block is not known: a group written from it
    // would put zeros into registers the user never touched, or, with the
    // TimingAccess reply lost, go to address 0 up.
    [[nodiscard]] Finished readFromUnit(sequence::SequenceHost &host);

    // TimingAccess close, reply read and ignored.
    [[nodiscard]] Finished closeAccess();

    // Whether the block from TimingBase lies inside the unit's address space.
    bool blockAddressable() const;

    // A timing data file: its first 256 bytes, read in full before anything
    // uses them. FileError for a file that cannot be read, Refused for one
    // that holds fewer bytes.
    [[nodiscard]] static sequence::Outcome<FileBlock> readFile(const std::filesystem::path &path);

    // Writes the whole mirror (257 bytes) to a file. The file is replaced only
    // once every byte is written, so a failure leaves an existing file as it
    // was. Refused for a name pattern the dialog handed back.
    [[nodiscard]] Finished saveFile(const std::filesystem::path &path) const;

    // Whether a write can reach the unit now: the block is addressable and no
    // flash download holds the link.
    bool canWrite() const;

    // A file load's writes: puts the file's bytes, when given, at mirror
    // offsets 0 to 255 (offset 256 keeps its value), then writes offsets 0 to
    // 75 as nineteen TimingWrites, pausing after each on `host`. On success
    // TimingWriteEnd is still to come (concludeWrites). Refused when canWrite()
    // is false: nothing taken, nothing sent. Interrupted when a pause said
    // stop; the writes sent stay unconcluded.
    [[nodiscard]] Finished writeFileBlock(const std::optional<FileBlock> &block, sequence::SequenceHost &host);

    // TimingWriteEnd for the last write of writeFileBlock(), if it has not
    // been sent yet; its bytes are built afresh, whatever other commands left
    // in CommandReport during the pauses.
    [[nodiscard]] Finished concludeWrites();

private:
    std::optional<std::uint16_t> unitAddress(int offset) const;
    // Sends TimingWrite, or TimingWriteEnd, for the group at `offset`, and receives.
    void exchangeGroup(bool end, int offset);
    // readFromUnit's exchanges.
    [[nodiscard]] Finished readBlock(sequence::SequenceHost &host);

    sequence::Error refusedWrite() const;

    DeviceLink &m_link;
    TimingState &m_state;
    std::optional<int> m_unconcludedGroup;
};

} // namespace kdm::operations
