/*
 * Tests the simulated unit on its own by feeding 8-byte command reports to receive() and checking
 * the replies and the state it keeps. That state covers its flash image, the checksum reported
 * through status polls, the timing registers, the test picture delivered by FrameInfo and
 * LineRead, stored images, and the logs of keys and microcontroller writes. A FlashWrite opens a
 * write stream in which the following reports are taken as data until the stated length is filled,
 * so the order of commands matters in several tests. Every test builds fresh units, and each
 * starts with all flash bytes erased to 0xFF.
 */
#include "sim/SimulatedUnit.h"
#include "support/FlashWire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>

namespace kdm::sim {
namespace {

using test::rangeReport;

// Bytes 5 to 7 of an erase command must hold these values; without them the unit still replies but
// erases nothing, as the erase test shows.
constexpr std::uint8_t Confirm1 = 0x55, Confirm2 = 0xAA, Confirm3 = 0x55;

CommandBytes8 eraseCommand(Command command, std::uint32_t address)
{
    CommandBytes8 report = rangeReport(code(command), address, 0);
    report[5] = Confirm1, report[6] = Confirm2, report[7] = Confirm3;
    return report;
}

// Rebuilds the pixels of one line from the reports a LineRead produced.
std::vector<Rgb> pixelsOf(const std::vector<InputPayload> &reports)
{
    // Concatenates the 64-byte reports and takes them three bytes at a time; one or two trailing
    // bytes that make no whole pixel are dropped, so 3 reports give 64 pixels.
    std::vector<std::uint8_t> stream;
    for (const InputPayload &report : reports)
        stream.insert(stream.end(), report.begin(), report.end());
    std::vector<Rgb> pixels;
    for (std::size_t i = 0; i + 2 < stream.size(); i += 3)
        pixels.push_back({stream[i], stream[i + 1], stream[i + 2]});
    return pixels;
}

TEST(SimulatedUnit, AnswersEachCommandWithTheUnitsNumberOfReports)
{
    struct Case {
        const char *name;
        CommandBytes8 report;
        std::size_t replies;
    };
    // FlashChecksum, MicrocontrollerWrite, FlashWrite and the unknown code 3 get no reply, and in
    // these cases a LineRead gets as many replies as its second byte asks for.
    const Case cases[] = {
        {"StatusPoll", {0, 0, 0, 0, 0, 0, 0, 0}, 1},
        {"PresenceQuery", {2, 0, 0, 0, 0, 0, 0, 0}, 1},
        {"SectorErase", eraseCommand(Command::SectorErase, 0x1000), 1},
        {"BlockErase", eraseCommand(Command::BlockErase, 0x8000), 1},
        {"FlashChecksum", rangeReport(code(Command::FlashChecksum), 0, 16), 0},
        {"MicrocontrollerWrite", {11, 0, 1, 2, 3, 4, 5, 6}, 0},
        {"TimingAccess open", {15, 1, 0, 0, 0, 0, 0, 0}, 1},
        {"TimingAccess close", {15, 0, 0, 0, 0, 0, 0, 0}, 1},
        {"TimingRead", {16, 0, 0x40, 0x12, 0, 0, 0, 0}, 1},
        {"TimingWrite", {17, 0, 0x40, 0x12, 1, 2, 3, 4}, 1},
        {"TimingWriteEnd", {18, 0, 0x40, 0x12, 1, 2, 3, 4}, 1},
        {"RemoteKey", {19, 5, 0, 0, 0, 0, 0, 0}, 1},
        {"FrameInfo", {20, 0, 0, 0, 0, 0, 0, 0}, 1},
        {"LineRead of 30", {21, 30, 0, 0, 0, 0, 0, 0}, 30},
        {"LineRead of 93", {21, 93, 0, 0, 0, 0, 0, 0}, 93},
        {"FreezeSet", {22, 0, 0, 0, 0, 0, 0, 0}, 1},
        {"ImageMemory", {23, 0x80, 0, 0, 0, 0, 0, 0}, 1},
        {"unknown code 3", {3, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"FlashWrite of 16 bytes", rangeReport(code(Command::FlashWrite), 0, 16), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh unit per case, so a write stream opened by one case cannot swallow the next
        // case's report.
        SimulatedUnit unit;
        EXPECT_EQ(unit.receive(c.report).size(), c.replies);
    }
}

TEST(SimulatedUnit, PresenceReplyIsNotAllZero)
{
    SimulatedUnit unit;
    const auto replies = unit.receive({2, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(std::any_of(replies[0].begin(), replies[0].begin() + 8, [](std::uint8_t b) { return b != 0; }));
}

TEST(SimulatedUnit, WriteStreamTakesEveryReportAsDataAndAnswersAfterTheLast)
{
    SimulatedUnit unit;
    // A length of 24 means three 8-byte data reports; the reply comes only with the report that
    // completes the 24 bytes.
    EXPECT_TRUE(unit.receive(rangeReport(code(Command::FlashWrite), 0x1F1000, 24)).empty());
    EXPECT_TRUE(unit.inWriteStream());
    // Bytes that look like a sector erase are data inside a stream.
    EXPECT_TRUE(unit.receive(eraseCommand(Command::SectorErase, 0)).empty());
    EXPECT_TRUE(unit.receive({1, 2, 3, 4, 5, 6, 7, 8}).empty());
    EXPECT_EQ(unit.receive({9, 10, 11, 12, 13, 14, 15, 16}).size(), 1u);
    EXPECT_FALSE(unit.inWriteStream());

    const auto &flash = unit.flash();
    // The first data report arrived as the bytes of eraseCommand(SectorErase, 0), so its 4 and the
    // three confirmation bytes are written as they stand.
    const std::vector<std::uint8_t> expected{4, 0, 0, 0, 0, 0x55, 0xAA, 0x55, 1,  2,  3,  4,
                                             5, 6, 7, 8, 9, 10,   11,   12,   13, 14, 15, 16};
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), flash.begin() + 0x1F1000));
    // The byte right after the 24 written ones stays erased.
    EXPECT_EQ(flash[0x1F1000 + 24], 0xFF);
    EXPECT_EQ(flash[0], 0xFF); // the erase-looking data erased nothing
}

TEST(SimulatedUnit, ProgrammingOnlyClearsBitsUntilErased)
{
    SimulatedUnit unit;
    auto program = [&](std::uint8_t value) {
        unit.receive(rangeReport(code(Command::FlashWrite), 0x2000, 8));
        unit.receive({value, value, value, value, value, value, value, value});
    };
    // Programming ANDs into each byte: 0xF0 then 0x0F leaves 0x00, and only after the erase does
    // 0x0F read back as 0x0F.
    program(0xF0);
    program(0x0F);
    EXPECT_EQ(unit.flash()[0x2000], 0x00);
    unit.receive(eraseCommand(Command::SectorErase, 0x2000));
    program(0x0F);
    EXPECT_EQ(unit.flash()[0x2000], 0x0F);
}

TEST(SimulatedUnit, EraseNeedsTheConfirmationAndCoversItsAlignedRange)
{
    struct Case {
        Command command;
        std::uint32_t address;
        bool confirmed;
        std::uint32_t erasedStart;
        std::uint32_t erasedSize;
    };
    // Sectors are 0x1000 bytes and blocks 0x8000, both aligned down: 0xE8123 erases from 0xE8000,
    // and a block erase at 0xEC000 also covers 0xE8000 to 0xEFFFF.
    for (const Case &c :
         {Case{Command::SectorErase, 0xE8000, true, 0xE8000, 0x1000},
          Case{Command::SectorErase, 0xE8123, true, 0xE8000, 0x1000},
          Case{Command::BlockErase, 0xE8000, true, 0xE8000, 0x8000},
          Case{Command::BlockErase, 0xEC000, true, 0xE8000, 0x8000}, Case{Command::SectorErase, 0xE8000, false, 0, 0},
          Case{Command::BlockErase, 0xE8000, false, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << int(code(c.command)) << " at " << std::hex << c.address);
        SimulatedUnit unit;
        // Zeroing the whole image first makes the count of 0xFF bytes equal the size of the erased
        // range.
        std::fill(unit.flash().begin(), unit.flash().end(), std::uint8_t{0});
        CommandBytes8 report =
            c.confirmed ? eraseCommand(c.command, c.address) : rangeReport(code(c.command), c.address, 0);
        EXPECT_EQ(unit.receive(report).size(), 1u);
        const auto erased = std::count(unit.flash().begin(), unit.flash().end(), 0xFF);
        EXPECT_EQ(static_cast<std::uint32_t>(erased), c.erasedSize);
        if (c.erasedSize) {
            EXPECT_EQ(unit.flash()[c.erasedStart], 0xFF);
            EXPECT_EQ(unit.flash()[c.erasedStart + c.erasedSize - 1], 0xFF);
        }
    }
}

void programFlash(SimulatedUnit &unit, std::uint32_t address, const CommandBytes8 &bytes)
{
    // With a length of 8, the single data report both fills and closes the write stream.
    unit.receive(rangeReport(code(Command::FlashWrite), address, 8));
    unit.receive(bytes);
}

bool allErased(const SimulatedUnit &unit)
{
    return std::all_of(unit.flash().begin(), unit.flash().end(), [](std::uint8_t b) { return b == 0xFF; });
}

// Units start from one erased image (OwnFlash): what one writes must stay its own.
TEST(SimulatedUnit, EachUnitStartsErasedAndKeepsItsWritesToItself)
{
    auto first = std::make_unique<SimulatedUnit>();
    SimulatedUnit second;
    EXPECT_TRUE(allErased(*first));
    EXPECT_TRUE(allErased(second));

    programFlash(*first, 0x1000, {1, 2, 3, 4, 5, 6, 7, 8});
    // Writing through flash() directly must also stay within this unit.
    first->flash().back() = 0x5A;
    EXPECT_EQ(first->flash()[0x1007], 8);
    EXPECT_EQ(first->flash().back(), 0x5A);
    EXPECT_TRUE(allErased(second));
    SimulatedUnit later;
    EXPECT_TRUE(allErased(later));

    programFlash(second, 0x1000, {0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(first->flash()[0x1000], 1);
    // A unit that goes leaves the others' flash as it was.
    first.reset();
    EXPECT_EQ(second.flash()[0x1000], 0);
    EXPECT_TRUE(allErased(later));
    // A temporary unit built after the others also starts fully erased.
    EXPECT_TRUE(allErased(SimulatedUnit()));
}

// An erase writes only the bytes that are not erased yet; the content must
// come out the same whatever the range held.
TEST(SimulatedUnit, EraseOfErasedOrPartlyWrittenRangesGivesTheSameContent)
{
    SimulatedUnit unit;
    const CommandBytes8 data{0x12, 0xFF, 0x00, 0x80, 0xFF, 0x01, 0xFE, 0x7F};
    // The five writes sit just before sector 0x9000, at its start, at its end, at the start of the
    // next sector and at 0x10000; only the two inside 0x9000 to 0x9FFF are meant to be erased.
    for (std::uint32_t address : {0x8FF8u, 0x9000u, 0x9FF8u, 0xA000u, 0x10000u})
        programFlash(unit, address, data);
    // Everything outside the three surviving writes is expected to read 0xFF, across the whole
    // FlashSize.
    std::vector<std::uint8_t> expected(SimulatedUnit::FlashSize, 0xFF);
    std::copy(data.begin(), data.end(), expected.begin() + 0x8FF8);
    std::copy(data.begin(), data.end(), expected.begin() + 0xA000);
    std::copy(data.begin(), data.end(), expected.begin() + 0x10000);

    unit.receive(eraseCommand(Command::SectorErase, 0x9000));  // written at both ends
    unit.receive(eraseCommand(Command::SectorErase, 0x9000));  // erased already
    unit.receive(eraseCommand(Command::BlockErase, 0x1F8000)); // never written
    unit.receive(eraseCommand(Command::SectorErase, 0xB000));  // never written, next to data
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), unit.flash().begin()));
}

TEST(SimulatedUnit, ChecksumIsReportedThroughStatusPollAfterAFewPolls)
{
    SimulatedUnit unit;
    const CommandBytes8 poll{};
    // The status poll is the all-zero command; byte 0 of its reply is 0 while no checksum is
    // ready.
    EXPECT_EQ(unit.receive(poll)[0][0], 0); // nothing requested yet

    // 70000 bytes from 0x10000 sum past 16 bits, so the reported sum has to wrap.
    std::fill_n(unit.flash().begin() + 0x10000, 70000, std::uint8_t{0xFF});
    unit.receive(rangeReport(code(Command::FlashChecksum), 0x10000, 70000));
    // After the request, the unit answers not ready for exactly DefaultPollsUntilReady polls.
    for (int i = 0; i < SimulatedUnit::DefaultPollsUntilReady; ++i)
        EXPECT_EQ(unit.receive(poll)[0][0], 0) << "poll " << i;
    for (int i = 0; i < 2; ++i) { // and it stays ready
        const InputPayload ready = unit.receive(poll)[0];
        // Byte 0 turns 1 when ready, and the sum follows low byte first in bytes 1 and 2: 70000
        // times 0xFF is 17850000, which leaves 24208, or 0x5E90, after removing whole multiples of
        // 65536.
        EXPECT_EQ(ready[0], 1);
        EXPECT_EQ(ready[1] | (ready[2] << 8), 0x5E90); // 70000 x 0xFF, modulo 65536
    }
}

TEST(SimulatedUnit, ChecksumMisbehaviourOnRequest)
{
    const CommandBytes8 poll{};
    SimulatedUnit wrong;
    // With no polls to wait, the first poll after the request already carries the sum.
    wrong.setPollsUntilReady(0);
    wrong.setChecksumError(0x0101);
    wrong.receive(rangeReport(code(Command::FlashChecksum), 0, 1)); // one erased byte: 0xFF
    const InputPayload reply = wrong.receive(poll)[0];
    // The error is added to the true sum: 0xFF plus 0x0101 gives 0x0200.
    EXPECT_EQ(reply[1] | (reply[2] << 8), 0xFF + 0x0101);

    SimulatedUnit later;
    later.setPollsUntilReady(0);
    // With (1, 2) the first request's sum is right, and the second comes out 1 higher at 0x100.
    later.setChecksumError(1, 2);
    for (std::uint16_t expected : {0xFF, 0x100}) {
        later.receive(rangeReport(code(Command::FlashChecksum), 0, 1));
        const InputPayload sum = later.receive(poll)[0];
        EXPECT_EQ(sum[1] | (sum[2] << 8), expected);
    }

    SimulatedUnit never;
    // The unit stays not ready however many polls follow; the loop stops at the first poll that
    // says otherwise.
    never.setChecksumNeverReady(true);
    never.receive(rangeReport(code(Command::FlashChecksum), 0, 1));
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(never.receive(poll)[0][0], 0);
}

TEST(SimulatedUnit, TimingRegistersAreOpenedReadAndWritten)
{
    SimulatedUnit unit;
    const InputPayload open = unit.receive({15, 1, 0, 0, 0, 0, 0, 0})[0];
    // The open reply gives the timing block's base address low byte first, 0x1240 by default.
    EXPECT_EQ(open[0], 0x40);
    EXPECT_EQ(open[1], 0x12);
    EXPECT_LE(open[0], 175);
    EXPECT_TRUE(unit.timingAccessOpen());

    const InputPayload block = unit.receive({16, 0, 0x40, 0x12, 0, 0, 0, 0})[0];
    // A TimingRead at the base returns the registers from there on, so reply byte 2 is register
    // base + 2, as the moved-block test also shows.
    EXPECT_EQ(block[2] | (block[4] << 8), 300); // h2pos: low byte at 2, high byte at 4

    // Writes four bytes to 0x1242 through 0x1245, which the next read from the base returns at
    // reply bytes 2 to 5.
    unit.receive({17, 0, 0x42, 0x12, 0xE8, 0x11, 0x03, 0x22});
    const InputPayload after = unit.receive({16, 0, 0x40, 0x12, 0, 0, 0, 0})[0];
    EXPECT_EQ(after[2], 0xE8);
    EXPECT_EQ(after[3], 0x11);
    EXPECT_EQ(after[4], 0x03);
    EXPECT_EQ(after[5], 0x22);

    unit.receive({18, 0, 0x42, 0x12, 0xE8, 0x11, 0x03, 0x22});
    EXPECT_EQ(unit.timingWriteEnds(), 1);
    // Byte 1 set to 0 closes timing access, where 1 opened it.
    unit.receive({15, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_FALSE(unit.timingAccessOpen());
}

TEST(SimulatedUnit, MovedTimingBlockKeepsItsValues)
{
    SimulatedUnit unit;
    // Moving the base changes the address in the open reply but keeps the register values, so
    // h2pos still sits at base + 2.
    unit.setTimingBase(0x05B0);
    const InputPayload open = unit.receive({15, 1, 0, 0, 0, 0, 0, 0})[0];
    EXPECT_EQ(open[0], 0xB0);
    EXPECT_EQ(open[1], 0x05);
    EXPECT_EQ(unit.timingRegister(0x05B0 + 2), 300 & 0xFF);
}

TEST(SimulatedUnit, FrameInfoAndLineReadsDeliverTheTestPicture)
{
    // 641 and 1984 check a width that is not a multiple of 64 and one that needs the largest
    // number of reports.
    for (const FrameSize size : {FrameSize{640, 480}, FrameSize{641, 200}, FrameSize{1984, 1299}}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        SimulatedUnit unit;
        unit.setInputFrame(size);
        const InputPayload info = unit.receive({20, 23, 0, 0, 0, 0, 0, 0})[0];
        EXPECT_EQ(info[0] | (info[1] << 8), size.width);
        EXPECT_EQ(info[2] | (info[3] << 8), size.height);
        // Byte 4 reports the FPGA selection, FpgaB2 by default.
        EXPECT_EQ(info[4], SimulatedUnit::FpgaB2);

        // Lines travel in multiples of 64 pixels at 3 reports per 64: 641 rounds up to 704 and
        // takes 33 reports, while 1984 takes 93, which still fits the command's one byte.
        const int transferWidth = (size.width + 63) / 64 * 64;
        const auto reports = static_cast<std::uint8_t>(transferWidth / 64 * 3);
        for (int y = 0; y < 3; ++y) {
            const auto line = unit.receive({21, reports, 0, 0, 0, 0, 0, 0});
            ASSERT_EQ(line.size(), reports);
            const std::vector<Rgb> pixels = pixelsOf(line);
            ASSERT_EQ(static_cast<int>(pixels.size()), transferWidth);
            for (int x = 0; x < transferWidth; ++x) {
                // Pixels past the picture's width, up to the transfer width, carry the padding
                // colour.
                const Rgb expected =
                    x < size.width ? testPicture(x, y, size.width, size.height) : SimulatedUnit::PaddingColour;
                ASSERT_EQ(pixels[static_cast<std::size_t>(x)], expected) << "x " << x << " y " << y;
            }
        }
        unit.receive({20, 0, 0, 0, 0, 0, 0, 0}); // FrameInfo starts the frame again from the top
        EXPECT_EQ(pixelsOf(unit.receive({21, reports, 0, 0, 0, 0, 0, 0}))[5],
                  testPicture(5, 0, size.width, size.height));
    }
}

TEST(SimulatedUnit, NoInputPictureGivesZeroSizeAndZeroLines)
{
    SimulatedUnit unit;
    unit.setInputFrame({0, 0});
    // The FPGA selection is reported even when there is no picture.
    unit.setFpgaSelection(1);
    const InputPayload info = unit.receive({20, 0, 0, 0, 0, 0, 0, 0})[0];
    EXPECT_EQ(info[0] | info[1] | info[2] | info[3], 0);
    EXPECT_EQ(info[4], 1);
    // Loops over whatever replies come back, so each of them must be all zero.
    for (const InputPayload &report : unit.receive({21, 6, 0, 0, 0, 0, 0, 0}))
        EXPECT_TRUE(std::all_of(report.begin(), report.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(SimulatedUnit, RecordShowAndReturnToLive)
{
    SimulatedUnit unit;
    auto image = [&](std::uint8_t action) { ASSERT_EQ(unit.receive({23, action, 0, 0, 0, 0, 0, 0}).size(), 1u); };

    // Recording stores whichever scene is live at that moment.
    unit.setLiveScene(3);
    // REC into slot 2 (n = 1): A5, C5, 85.
    image(0xA5);
    image(0xC5);
    image(0x85);
    ASSERT_TRUE(unit.storedImages()[1]);
    EXPECT_EQ(unit.storedImages()[1]->scene, 3);
    EXPECT_FALSE(unit.storedImages()[0]);
    EXPECT_EQ(unit.shownSlot(), -1);

    unit.setLiveScene(0);
    image(0xC4); // show slot 2
    EXPECT_EQ(unit.shownSlot(), 1);
    unit.receive({20, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(pixelsOf(unit.receive({21, 30, 0, 0, 0, 0, 0, 0}))[0], testPicture(0, 0, 640, 480, 3));
    // 0x80 returns to the live picture, shown as slot -1.
    image(0x80);
    EXPECT_EQ(unit.shownSlot(), -1);

    // Outside a recording C0 shows slot 1 (empty: a black picture) instead of storing.
    image(0xC0);
    EXPECT_EQ(unit.shownSlot(), 0);
    EXPECT_FALSE(unit.storedImages()[0]);
    // The empty slot gives black pixels even without a new FrameInfo.
    EXPECT_EQ(pixelsOf(unit.receive({21, 30, 0, 0, 0, 0, 0, 0}))[0], Rgb{});
}

TEST(SimulatedUnit, KeysFreezeAndMicrocontrollerWritesAreKept)
{
    SimulatedUnit unit;
    // Keys are logged in the order received, key 0 included.
    for (std::uint8_t key : {5, 0, 84})
        unit.receive({19, key, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(unit.keyLog(), (std::vector<std::uint8_t>{5, 0, 84}));
    unit.receive({22, 1, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(unit.freezeState(), 1);
    // The whole 8-byte report is kept, so byte 4 holds 0x0F.
    unit.receive({11, 0, 0x00, 0x80, 0x0F, 0xF8, 0x7F, 0x00});
    ASSERT_EQ(unit.microcontrollerWrites().size(), 1u);
    EXPECT_EQ(unit.microcontrollerWrites()[0][4], 0x0F);
}

} // namespace
} // namespace kdm::sim
