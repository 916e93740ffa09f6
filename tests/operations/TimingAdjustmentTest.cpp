/*
 * Tests the timing operations against a simulated unit: the parameter table's layout, a change to
 * one parameter, the read of the 80-byte block in ten 8-byte reads, the load of a file block in
 * nineteen 4-byte groups, and timing files on disk. The fixture fills the mirror with a byte
 * pattern, so a test can see which bytes a group carries besides the changed parameter. Each test
 * checks three things: the reports the transport saw, the mirror in TimingState, and the simulated
 * unit's registers. The fixture counts pauses in events, and stopAtEvent turns one of them into a
 * stop.
 */
#include "operations/TimingAdjustment.h"

#include "devicelink/SystemReason.h"

#include "support/OutcomeMatchers.h"
#include "support/TraceReports.h"
#include "support/UnitFixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace kdm::operations {
namespace {

using sequence::ErrorKind;
using test::failureOf;
using test::resultOf;
using Change = TimingAdjustment::Change;
using ChangeResult = std::variant<Change, ErrorKind>;

using kdm::Command;
using kdm::CommandBytes8;
using kdm::test::sentReports;

// Finds the parameter by a linear search of TimingParameters. A name that matches none throws, so
// a misspelled name in a test fails loudly instead of testing another parameter.
const TimingParameter &parameter(std::string_view name)
{
    for (const TimingParameter &p : TimingParameters)
        if (name == p.name)
            return p;
    throw std::invalid_argument("no such parameter");
}

// The timing operations on the simulated unit; pauses are counted and may stop a sequence.
struct TimingFixture : test::UnitFixture {
    // Byte k gets 0xA0 + k, truncated to 8 bits, so offset 3 holds 0xA3 and offset 100 holds 0x04.
    // The last mirror byte is left as it was, so the checks on TimingMirror[80] and [256] rely on
    // bytes the pattern or the test set.
    TimingFixture()
    {
        // Bytes no parameter owns carry a pattern, so a group is seen to carry them.
        for (std::size_t k = 0; k < state.TimingMirror.size() - 1; ++k)
            state.TimingMirror[k] = static_cast<std::uint8_t>(0xA0 + k);
    }

    // Gives a writable reference, so a case can preset a mirror byte by its offset in the block.
    std::uint8_t &mirror(int offset) { return state.TimingMirror[static_cast<std::size_t>(offset)]; }

    // Declared before timing, so it is constructed first and the reference timing keeps already
    // refers to a built object.
    TimingState state;
    TimingAdjustment timing{link, state};
};

// Builds the expected 8-byte report: the command code, a zero, the address low byte then high
// byte, and the four group bytes. Address 0x1242 gives 0x42, 0x12.
CommandBytes8 group(Command command, std::uint16_t address, std::array<std::uint8_t, 4> bytes)
{
    return {kdm::code(command),
            0,
            static_cast<std::uint8_t>(address),
            static_cast<std::uint8_t>(address >> 8),
            bytes[0],
            bytes[1],
            bytes[2],
            bytes[3]};
}

TEST(TimingParameters, FollowTheRegisterLayout)
{
    // name, width, maximum, low, high, group: as the unit lays its block out.
    struct Row {
        const char *name;
        int width, maximum, low, high, group;
    };
    // A high offset of -1 marks a one-byte parameter. Every group starts at the parameter's low
    // offset, and a two-byte parameter's high byte lies two bytes above its low byte.
    const Row rows[] = {
        {"h2pos", 2, 4095, 2, 4, 2},     {"v2pos", 2, 4095, 6, 8, 6},         {"h2size", 2, 4095, 10, 12, 10},
        {"v2size", 2, 4095, 14, 16, 14}, {"clamp_start", 1, 255, 18, -1, 18}, {"clamp_width", 1, 255, 20, -1, 20},
        {"hst", 2, 4095, 40, 42, 40},    {"vst", 2, 4095, 44, 46, 44},        {"hsw", 1, 255, 48, -1, 48},
        {"vsw", 1, 255, 50, -1, 50},     {"ph1pos", 2, 4095, 54, 56, 54},     {"ph1size", 2, 4095, 58, 60, 58},
        {"pv1pos", 2, 4095, 62, 64, 62}, {"pv1size", 2, 4095, 66, 68, 66},
    };
    ASSERT_EQ(std::size(rows), TimingParameters.size());
    for (std::size_t i = 0; i < TimingParameters.size(); ++i) {
        const TimingParameter &p = TimingParameters[i];
        SCOPED_TRACE(rows[i].name);
        EXPECT_STREQ(p.name, rows[i].name); // the table order is the order bars are set in
        EXPECT_EQ(p.width, rows[i].width);
        EXPECT_EQ(p.maximum, rows[i].maximum);
        EXPECT_EQ(p.lowOffset, rows[i].low);
        EXPECT_EQ(p.highOffset, rows[i].high);
        EXPECT_EQ(p.groupOffset, rows[i].group);
    }
}

TEST(TimingChange, WritesTheGroupAndEndsWhenTheMirrorDiffers)
{
    struct Case {
        const char *what;
        const char *name;
        std::vector<std::pair<int, std::uint8_t>> before; // mirror bytes set first
        int value;
        Change outcome;
        std::array<std::uint8_t, 4> group; // bytes 4 to 7 of both reports
        std::uint8_t addressLow;
    };
    // Worked case: pv1size = 600 = 0x258 puts 0x58 at offset 66 and 0x02 at 68. The pattern keeps
    // 0xE3 and 0xE5 at offsets 67 and 69, and the group address is 0x1240 + 66 = 0x1282.
    const Case cases[] = {
        {"one-byte step", "clamp_width", {{20, 10}}, 11, Change::Written, {11, 0xB5, 0xB6, 0xB7}, 0x40 + 20},
        {"two-byte maximum", "h2pos", {}, 4095, Change::Written, {0xFF, 0xA3, 0x0F, 0xA5}, 0x40 + 2},
        {"only the high byte changes", "h2pos", {{2, 0}, {4, 1}}, 0, Change::Written, {0, 0xA3, 0, 0xA5}, 0x42},
        {"clamp_start carries clamp_width", "clamp_start", {{20, 10}}, 7, Change::Written, {7, 0xB3, 10, 0xB5}, 0x52},
        {"hsw carries vsw", "hsw", {{50, 4}}, 200, Change::Written, {200, 0xD1, 4, 0xD3}, 0x40 + 48},
        {"pv1size, the last group", "pv1size", {}, 600, Change::Written, {0x58, 0xE3, 0x02, 0xE5}, 0x40 + 66},
        {"equal one-byte value", "hsw", {{48, 128}}, 128, Change::Unchanged, {}, 0},
        {"equal two-byte value", "h2pos", {{2, 0xE8}, {4, 0x03}}, 1000, Change::Unchanged, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TimingFixture f;
        // Sets the base directly instead of reading the unit, so change has an address to write
        // to.
        f.state.TimingBase = 0x1240;
        for (const auto &[offset, byte] : c.before)
            f.mirror(offset) = byte;
        const TimingParameter &p = parameter(c.name);

        EXPECT_EQ(resultOf(f.timing.change(p, c.value)), ChangeResult(c.outcome));

        // value reads the mirror back, so after a write the mirror holds the new bytes, and after
        // an Unchanged result it still holds the preset ones.
        EXPECT_EQ(f.timing.value(p), c.value);
        const std::vector<CommandBytes8> sent = sentReports(f.transport);
        if (c.outcome == Change::Unchanged) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        // The write and the end report carry the same address and the same four bytes.
        EXPECT_EQ(sent, (std::vector<CommandBytes8>{group(Command::TimingWrite, 0x1200 | c.addressLow, c.group),
                                                    group(Command::TimingWriteEnd, 0x1200 | c.addressLow, c.group)}));
        EXPECT_EQ(f.transport.repliesWaiting(), 0u); // both replies were read
        // The unit's four registers from the group address on now hold exactly the group.
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(f.unit().timingRegister(static_cast<std::uint16_t>(0x1200 + c.addressLow + k)),
                      c.group[static_cast<std::size_t>(k)]);
    }
}

TEST(TimingOpening, OpensAccessAndReadsTenBlocksWithAPauseAfterEach)
{
    TimingFixture f; // the simulated unit's block lies at 0x1240
    // Presets the bytes a previous command left in CommandReport, so the test can see which bytes
    // each report leaves as they were.
    f.link.CommandReport = {0x13, 5, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26};
    ASSERT_EQ(failureOf(f.timing.readFromUnit(f.host)), std::nullopt);

    EXPECT_EQ(f.state.TimingBase, 0x1240);
    EXPECT_EQ(f.events, 10);
    const std::vector<CommandBytes8> sent = sentReports(f.transport);
    ASSERT_EQ(sent.size(), 11u);
    // Bytes a command does not set go out as the previous command left them.
    EXPECT_EQ(sent[0], (CommandBytes8{0x0F, 1, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26}));
    // Each read sets bytes 0 to 3: the code, a zero, and the block address 0x1240 + 8 * block.
    // Block 9 is at 0x1288. Bytes 4 to 7 stay as the open left them.
    for (int block = 0; block < 10; ++block)
        EXPECT_EQ(sent[static_cast<std::size_t>(block + 1)],
                  (CommandBytes8{0x10, 0, static_cast<std::uint8_t>(0x40 + 8 * block), 0x12, 0x23, 0x24, 0x25, 0x26}));
    for (std::uint16_t k = 0; k < 80; ++k)
        EXPECT_EQ(f.state.TimingMirror[k], f.unit().timingRegister(0x1240 + k)) << k;
    EXPECT_EQ(f.state.TimingMirror[80], 0xA0 + 80); // beyond the block: untouched
    EXPECT_EQ(f.unit().timingWriteEnds(), 0);
}

TEST(TimingOpening, ABlockCrossingA256ByteBoundaryCarriesIntoTheHighByte)
{
    TimingFixture f;
    f.unit().setTimingBase(0x12C0); // low byte above 175: the last two blocks lie at 0x1300
    ASSERT_EQ(failureOf(f.timing.readFromUnit(f.host)), std::nullopt);

    const std::vector<CommandBytes8> reads = sentReports(f.transport, Command::TimingRead);
    ASSERT_EQ(reads.size(), 10u);
    for (int block = 0; block < 10; ++block) {
        // Block 8 lies at 0x12C0 + 64 = 0x1300, so its low byte wraps to 0x00 and its high byte
        // becomes 0x13.
        const int address = 0x12C0 + 8 * block;
        EXPECT_EQ(reads[static_cast<std::size_t>(block)][2], address & 0xFF) << block;
        EXPECT_EQ(reads[static_cast<std::size_t>(block)][3], address >> 8) << block;
    }
    for (std::uint16_t k = 0; k < 80; ++k)
        EXPECT_EQ(f.state.TimingMirror[k], f.unit().timingRegister(0x12C0 + k)) << k;

    // Writes go to the same registers: pv1size (offset 66) lies at 0x1302.
    ASSERT_EQ(resultOf(f.timing.change(parameter("pv1size"), 700)), ChangeResult(Change::Written));
    EXPECT_EQ(sentReports(f.transport, Command::TimingWrite).back()[2], 0x02);
    EXPECT_EQ(sentReports(f.transport, Command::TimingWrite).back()[3], 0x13);
    EXPECT_EQ(f.unit().timingRegister(0x1302), 700 & 0xFF);
    EXPECT_EQ(f.unit().timingRegister(0x1304), 700 >> 8);
}

TEST(TimingOpening, ABlockRunningPastTheAddressSpaceIsNeitherReadNorWritten)
{
    TimingFixture f;
    // The base 0xFFC0 plus 80 bytes would reach 0x10010, past 0xFFFF.
    f.unit().setTimingBase(0xFFC0);
    const auto before = f.state.TimingMirror;

    EXPECT_EQ(failureOf(f.timing.readFromUnit(f.host)), ErrorKind::WrongAnswer);
    // The base is still recorded, and it is what makes later writes refused instead of sent to
    // wrapped addresses.
    EXPECT_EQ(f.state.TimingBase, 0xFFC0);
    EXPECT_FALSE(f.timing.blockAddressable());
    EXPECT_EQ(resultOf(f.timing.change(parameter("h2pos"), 1)), ChangeResult(ErrorKind::Refused));
    EXPECT_EQ(failureOf(f.timing.writeFileBlock(TimingAdjustment::FileBlock{}, f.host)), ErrorKind::Refused);

    EXPECT_EQ(f.state.TimingMirror, before);
    EXPECT_EQ(sentReports(f.transport).size(), 1u); // the TimingAccess open alone
    EXPECT_EQ(f.events, 0);
}

// The block the window reads (80 bytes) may end at the last unit address,
// 0xFFFF, and no further.
TEST(TimingOpening, TheBlockMayEndAtTheLastAddress)
{
    struct Case {
        std::uint16_t base;
        bool addressable;
    };
    // 0xFFB0 + 79 = 0xFFFF is the last address that fits. 0xFFB1 + 79 would be 0x10000.
    for (const Case c : {Case{0xFFB0, true}, Case{0xFFB1, false}}) {
        SCOPED_TRACE(c.base);
        TimingFixture f;
        f.unit().setTimingBase(c.base);
        EXPECT_EQ(failureOf(f.timing.readFromUnit(f.host)),
                  c.addressable ? std::nullopt : std::optional(ErrorKind::WrongAnswer));
        EXPECT_EQ(f.timing.blockAddressable(), c.addressable);
        EXPECT_EQ(resultOf(f.timing.change(parameter("h2pos"), 1)),
                  c.addressable ? ChangeResult(Change::Written) : ChangeResult(ErrorKind::Refused));
    }
}

TEST(TimingOpening, AStopAtAPauseEndsTheReadsThere)
{
    TimingFixture f;
    // The stop comes at the third pause, after the third read, so no fourth read is sent.
    f.stopAtEvent = 3;
    EXPECT_EQ(failureOf(f.timing.readFromUnit(f.host)), ErrorKind::Interrupted);
    EXPECT_EQ(sentReports(f.transport, Command::TimingRead).size(), 3u);
}

TEST(TimingOpening, ASilentUnitGivesBaseZeroAndAZeroBlockThatIsNotKnown)
{
    TimingFixture f;
    // Gone from the first report on, so even the open gets no reply.
    f.transport.addFault({kdm::sim::Fault::Kind::VanishAfter, 0});
    EXPECT_EQ(failureOf(f.timing.readFromUnit(f.host)), ErrorKind::NoAnswer);
    EXPECT_EQ(f.state.TimingBase, 0);
    // The pattern is replaced by zeros: a failed read still clears the block in the mirror.
    for (int k = 0; k < 80; ++k)
        EXPECT_EQ(f.mirror(k), 0) << k;
}

TEST(TimingOpening, OneLostReplyLeavesZerosForItsBytesAndTheBlockNotKnown)
{
    using kdm::sim::Fault;
    // Report 1 is the TimingAccess open, reports 2 to 11 read blocks 0 to 9.
    for (int block : {0, 9}) {
        SCOPED_TRACE(block);
        TimingFixture f;
        // Report block + 2 is the read of that block, because report 1 is the open.
        f.transport.addFault({Fault::Kind::DropReply, std::uint64_t(block + 2)});
        EXPECT_EQ(failureOf(f.timing.readFromUnit(f.host)), ErrorKind::NoAnswer);
        EXPECT_EQ(f.events, 10); // the reads went on
        EXPECT_EQ(f.state.TimingBase, 0x1240);
        for (int k = 0; k < 80; ++k)
            EXPECT_EQ(f.mirror(k), k / 8 == block ? 0 : f.unit().timingRegister(std::uint16_t(0x1240 + k))) << k;
    }
    TimingFixture f;
    // Losing the open's reply leaves no base at all.
    f.transport.addFault({Fault::Kind::DropReply, 1});
    EXPECT_EQ(failureOf(f.timing.readFromUnit(f.host)), ErrorKind::NoAnswer);
    EXPECT_EQ(f.state.TimingBase, 0); // as from a silent unit
}

TEST(TimingChange, IsRefusedWhileAFlashDownloadHoldsTheLink)
{
    TimingFixture f;
    f.state.TimingBase = 0x1240;
    // The claim stays held until the end of the test, so change finds the link taken.
    auto claim = f.link.claimExclusive();
    ASSERT_TRUE(claim);
    EXPECT_EQ(resultOf(f.timing.change(parameter("vst"), 1)), ChangeResult(ErrorKind::Refused));
    // vst's low byte at 44 and high byte at 46 still hold their pattern values.
    EXPECT_EQ(f.timing.value(parameter("vst")), 0xA0 + 44 + (0xA0 + 46) * 256); // the mirror kept its bytes
}

TEST(TimingFileLoad, WritesNineteenGroupsWithAPauseAfterEachAndEndsOnce)
{
    TimingFixture f;
    f.state.TimingBase = 0x1240;
    TimingAdjustment::FileBlock block{};
    // Descending bytes make each group's four bytes distinct from the pattern and from their
    // neighbours.
    for (std::size_t k = 0; k < block.size(); ++k)
        block[k] = static_cast<std::uint8_t>(255 - k);
    // A byte past the loaded block, used to show that the load leaves it alone.
    f.state.TimingMirror[256] = 0x5A;
    // Another window's command between two writes leaves its bytes in CommandReport.
    f.duringEvents = [&] { f.link.CommandReport = {0x13, 9, 9, 9, 9, 9, 9, 9}; };

    ASSERT_EQ(failureOf(f.timing.writeFileBlock(block, f.host)), std::nullopt);
    EXPECT_EQ(failureOf(f.timing.concludeWrites()), std::nullopt);
    // The count of 20 reports checked below confirms that the second call sent nothing.
    EXPECT_EQ(failureOf(f.timing.concludeWrites()), std::nullopt); // once only: nothing more is sent

    for (std::size_t k = 0; k < block.size(); ++k)
        EXPECT_EQ(f.state.TimingMirror[k], block[k]) << k;
    EXPECT_EQ(f.state.TimingMirror[256], 0x5A);
    EXPECT_EQ(f.events, 19);
    const std::vector<CommandBytes8> sent = sentReports(f.transport);
    ASSERT_EQ(sent.size(), 20u);
    for (int g = 0; g < 19; ++g) {
        const int n = 4 * g;
        EXPECT_EQ(sent[static_cast<std::size_t>(g)], group(Command::TimingWrite, static_cast<std::uint16_t>(0x1240 + n),
                                                           {block[n], block[n + 1], block[n + 2], block[n + 3]}))
            << g;
    }
    // The single end report repeats the last group, at offset 72, which covers bytes 72 to 75.
    EXPECT_EQ(sent[19], group(Command::TimingWriteEnd, 0x1240 + 72, {block[72], block[73], block[74], block[75]}));
    EXPECT_EQ(f.unit().timingWriteEnds(), 1);
}

TEST(TimingFileLoad, AStopAtAPauseLeavesTheWritesToBeConcludedOnce)
{
    TimingFixture f;
    f.state.TimingBase = 0x1240;
    f.stopAtEvent = 5;
    // With no file block, the groups carry the mirror's own bytes.
    ASSERT_EQ(failureOf(f.timing.writeFileBlock(std::nullopt, f.host)), ErrorKind::Interrupted);
    EXPECT_EQ(sentReports(f.transport, Command::TimingWrite).size(), 5u);
    EXPECT_TRUE(sentReports(f.transport, Command::TimingWriteEnd).empty());

    EXPECT_EQ(failureOf(f.timing.concludeWrites()), std::nullopt);
    const std::vector<CommandBytes8> sent = sentReports(f.transport);
    // The end repeats the fifth group written, at offset 16, which carries the pattern bytes 0xB0
    // to 0xB3.
    EXPECT_EQ(sent.back(), group(Command::TimingWriteEnd, 0x1240 + 16, {0xB0, 0xB1, 0xB2, 0xB3}));
}

class TimingFile : public ::testing::Test {
protected:
    // Byte k is k * 7 truncated to 8 bits, so position errors show as wrong values.
    static std::vector<std::uint8_t> counting(int size)
    {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        for (int k = 0; k < size; ++k)
            bytes[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(k * 7);
        return bytes;
    }
    // Lists the folder's entries by file name, so a test can see whether a save left any other
    // file behind.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(m_dir.path()))
            names.push_back(entry.path().filename().string());
        return names;
    }

    test::TemporaryFolder m_dir;
};

TEST_F(TimingFile, ReadsTheFirst256BytesOfAFileOfAtLeastThatSize)
{
    for (int size : {256, 257, 300}) {
        SCOPED_TRACE(size);
        // Only the first 256 bytes are checked. A file longer than that is accepted, not refused.
        const auto read = TimingAdjustment::readFile(m_dir.write("data.bin", counting(size)));
        ASSERT_TRUE(read);
        for (int k = 0; k < 256; ++k)
            EXPECT_EQ((*read)[static_cast<std::size_t>(k)], static_cast<std::uint8_t>(k * 7)) << k;
    }
}

TEST_F(TimingFile, RefusesAShortMissingOrUnreadableFileSayingWhy)
{
    struct Case {
        std::filesystem::path file;
        ErrorKind kind;
        std::string why;
    };
    // A short file is Refused, with its size in the text. A missing path or a folder is a
    // FileError: the missing file gives the system's reason for ENOENT.
    const Case cases[] = {
        {m_dir.write("empty.bin", counting(0)), ErrorKind::Refused, "holds 0 bytes, fewer than 256"},
        {m_dir.write("short.bin", counting(255)), ErrorKind::Refused, "holds 255 bytes"},
        {m_dir / "missing.bin", ErrorKind::FileError, systemReason(ENOENT)},
        {m_dir.path(), ErrorKind::FileError, "is a folder"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const auto read = TimingAdjustment::readFile(c.file);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().kind, c.kind);
        EXPECT_NE(read.error().text.find(c.why), std::string::npos) << read.error().text;
    }
}

TEST_F(TimingFile, SavesExactlyTheMirror)
{
    TimingFixture f;
    // The old file is 1000 bytes. A save that overwrote it in part would leave it longer than 257
    // bytes.
    const auto file = m_dir.write("old.bin", counting(1000)); // a longer file is replaced, not overwritten in part
    EXPECT_EQ(failureOf(f.timing.saveFile(file)), std::nullopt);
    const std::vector<std::uint8_t> bytes = test::TemporaryFolder::read(file);
    ASSERT_EQ(bytes.size(), 257u);
    // The file holds all 257 mirror bytes, including the last one, which lies outside the 80-byte
    // block.
    EXPECT_EQ(0, std::memcmp(bytes.data(), f.state.TimingMirror.data(), 257));
}

// A write that fails part way, made with a limit on the size of this
// process's files. Windows has no such limit, and nothing else at hand makes a
// write fail there: nothing replaces this case on Windows; the saves refused
// before anything is written (below) run there too.
#ifndef _WIN32
TEST_F(TimingFile, AFailedSaveLeavesTheExistingFileAsItWas)
{
    TimingFixture f;
    const std::vector<std::uint8_t> existing = counting(40);
    const auto file = m_dir.write("kept.bin", existing);

    // The file system takes no more than 100 bytes per file from this process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit saved = limit;
    // 100 bytes is below the 257 a save writes, so the save must fail part way.
    limit.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const TimingAdjustment::Finished outcome = f.timing.saveFile(file);
    // Restored before any assertion, so a failing check cannot leave the limit or the signal in
    // place for later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, SIG_DFL);

    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind, ErrorKind::FileError);
    EXPECT_NE(outcome.error().text.find("File too large"), std::string::npos) << outcome.error().text;
    EXPECT_EQ(test::TemporaryFolder::read(file), existing);
    // The save fails without leaving any extra file next to the one it meant to replace.
    EXPECT_EQ(files(), std::vector<std::string>{"kept.bin"}); // no leftovers
}
#endif

TEST_F(TimingFile, ANamePatternOrAMissingFolderIsNotSaved)
{
    TimingFixture f;
    // A name holding '*' and a path inside a missing folder both fail, and neither creates the
    // file.
    for (const auto &file : {m_dir / "vomo5_syc*.bin", m_dir / "no-folder/data.bin"}) {
        SCOPED_TRACE(file);
        EXPECT_NE(failureOf(f.timing.saveFile(file)), std::nullopt);
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

} // namespace
} // namespace kdm::operations
