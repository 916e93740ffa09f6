#include "flash/FlashDownload.h"

#include "devicelink/SystemReason.h"

#include "protocol/UnitProtocol.h"
#include "sim/SimTransport.h"
#include "support/FlashWire.h"
#include "support/OutcomeMatchers.h"
#include "support/UnitFixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <random>

namespace kdm::flash {
namespace {

using namespace std::chrono_literals;
using sequence::ErrorKind;
using test::failureOf;
using test::rangeReport;
using test::splitWire;

const std::string FileError = "ファイル オープン\u3000エラー";

std::vector<std::uint8_t> randomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    std::vector<std::uint8_t> bytes(size);
    for (std::uint8_t &byte : bytes)
        byte = static_cast<std::uint8_t>(generator());
    return bytes;
}

std::uint16_t sumOf(std::span<const std::uint8_t> bytes)
{
    return static_cast<std::uint16_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

std::string hexText(unsigned value, const char *format = "%X")
{
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The update tool's download on a simulated unit of its own, with a host whose
// clock advances only while the procedure pauses.
struct Download : testing::Test, test::UnitFixture {
    Download() : UnitFixture(KdmupdateIdentities) {}

    FlashDownload procedure(DownloadStyle style = UpdateToolStyle)
    {
        return FlashDownload(link, host, style, checksumWait());
    }

    // The update tool's bar at each write step: 5000 twips x bytes streamed / bytes announced.
    std::vector<int> bar() const
    {
        std::vector<int> positions;
        for (const sequence::Progress &step : progress)
            if (step.step == sequence::Progress::Step::Write)
                positions.push_back(static_cast<int>(5000 * step.done / step.total));
        return positions;
    }

    test::TemporaryFolder temporary;
    const std::filesystem::path folder = temporary.path();
};

TEST_F(Download, FileOfEveryLengthIsErasedWrittenAndVerified)
{
    struct Case {
        std::uint32_t length;
        std::uint32_t rounded;
        std::size_t blocks;
        std::size_t sectors;
    };
    for (const Case &c : {Case{1, 8, 0, 1}, Case{16, 16, 0, 1}, Case{32768, 32768, 0, 8}, Case{40000, 40000, 1, 2},
                          Case{100000, 100000, 3, 1}, Case{0x100000 + 5, 0x100000, 31, 8}}) {
        SCOPED_TRACE(c.length);
        transport.clearTrace();
        statuses.clear();
        verdicts.clear();
        const std::vector<std::uint8_t> file = randomBytes(c.length, c.length);
        const std::filesystem::path path = temporary.write("image.bin", file);
        const std::uint32_t written = std::min(c.length, 0x100000u);
        const std::uint32_t address = 0xE8000;

        EXPECT_TRUE(procedure().download_f(path, address));

        const test::FlashWire wire = splitWire(transport.trace());
        EXPECT_EQ(wire.count(code(Command::BlockErase)), c.blocks);
        EXPECT_EQ(wire.count(code(Command::SectorErase)), c.sectors);
        const std::size_t erases = c.blocks + c.sectors;
        ASSERT_GT(wire.commands.size(), erases + 2);
        EXPECT_EQ(wire.commands[erases], rangeReport(code(Command::FlashWrite), address, c.rounded));
        EXPECT_EQ(wire.commands[erases + 1], rangeReport(code(Command::FlashChecksum), address, written));
        for (std::size_t i = erases + 2; i < wire.commands.size(); ++i)
            EXPECT_EQ(wire.commands[i], CommandBytes8{}) << "only status polls after the checksum request";

        // The image bytes, then the erased state past the end of the file.
        ASSERT_EQ(wire.dataReports, c.rounded / 8);
        EXPECT_TRUE(std::equal(file.begin(), file.begin() + written, wire.data.begin()));
        EXPECT_TRUE(
            std::all_of(wire.data.begin() + written, wire.data.end(), [](std::uint8_t b) { return b == 0xFF; }));
        EXPECT_EQ(flash(address, written), std::vector<std::uint8_t>(file.begin(), file.begin() + written));
        EXPECT_EQ(unit().flash()[address + written], 0xFF);

        const std::uint16_t sum = sumOf(std::span(file).first(written));
        EXPECT_EQ(verdicts, std::vector<std::string>{"Check sum=" + hexText(sum, "%04X") +
                                                     "  Write OK  rom=" + hexText(sum) + " file=" + hexText(sum)});
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Erace"), static_cast<long>(c.blocks));
        const std::vector<std::string> tail(statuses.end() - 2, statuses.end());
        EXPECT_EQ(tail, (std::vector<std::string>{"Download End", "check sum start"}));
        EXPECT_EQ(statuses[c.blocks], path.string() + "  Download");
    }
}

TEST_F(Download, VerdictShowsBothSumsAndTheSumWrapsAt16Bits)
{
    // 10 x FF + 49 sums to 0x0A3F; 70000 x FF to 0x5E90 after wrapping.
    std::vector<std::uint8_t> a3f(10, 0xFF);
    a3f.push_back(0x49);
    struct Case {
        std::vector<std::uint8_t> file;
        std::uint16_t unitError;
        bool verified;
        std::string verdict;
    };
    const Case cases[] = {
        {a3f, 0, true, "Check sum=0A3F  Write OK  rom=A3F file=A3F"},
        {a3f, 0x1234 - 0x0A3F, false, "Write error  rom=1234 file=A3F"},
        // Only the high bytes differ: both bytes of the sum are compared.
        {a3f, 0x1100, false, "Write error  rom=1B3F file=A3F"},
        {std::vector<std::uint8_t>(70000, 0xFF), 0, true, "Check sum=5E90  Write OK  rom=5E90 file=5E90"},
        {std::vector<std::uint8_t>(16, 0x00), 0, true, "Check sum=0000  Write OK  rom=0 file=0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.verdict);
        unit().setChecksumError(c.unitError);
        verdicts.clear();
        EXPECT_EQ(failureOf(procedure().download_f(temporary.write("image.bin", c.file), 0x10000)),
                  c.verified ? std::nullopt : std::optional(ErrorKind::WrongAnswer));
        EXPECT_EQ(verdicts, std::vector<std::string>{c.verdict});
    }
}

TEST_F(Download, VideoToolShowsEveryByteOffsetAndItsOwnLabels)
{
    const std::vector<std::uint8_t> file = randomBytes(36, 7);
    const std::filesystem::path path = temporary.write("cmd.bin", file);

    EXPECT_TRUE(procedure(VideoToolStyle).download_f(path, 0xE8000));

    const std::vector<std::string> expected{"Download", "0byte",  "8byte",        "10byte",
                                            "18byte",   "20byte", "Download End", "check sum start"};
    EXPECT_EQ(statuses, expected);
    EXPECT_TRUE(bar().empty());
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_EQ(verdicts[0].rfind("Chack sum=", 0), 0u) << verdicts[0];
}

TEST_F(Download, BufferFormsSendTheirFixedCommands)
{
    const std::vector<std::uint8_t> imageBuffer = randomBytes(32768, 11);
    struct Case {
        bool full;
        std::int32_t address;
        std::vector<CommandBytes8> erases;
        CommandBytes8 write;
        CommandBytes8 checksum;
        std::size_t dataReports;
    };
    const Case cases[] = {
        {true,
         0xF8000,
         {{4, 0, 0x00, 0x80, 0x0F, 0x55, 0xAA, 0x55},
          {4, 0, 0x00, 0x90, 0x0F, 0x55, 0xAA, 0x55},
          {4, 0, 0x00, 0xA0, 0x0F, 0x55, 0xAA, 0x55},
          {4, 0, 0x00, 0xB0, 0x0F, 0x55, 0xAA, 0x55},
          {4, 0, 0x00, 0xC0, 0x0F, 0x55, 0xAA, 0x55},
          {4, 0, 0x00, 0xD0, 0x0F, 0x55, 0xAA, 0x55},
          {4, 0, 0x00, 0xE0, 0x0F, 0x55, 0xAA, 0x55},
          {4, 0, 0x00, 0xF0, 0x0F, 0x55, 0xAA, 0x55}},
         {1, 0, 0x00, 0x80, 0x0F, 0xF8, 0x7F, 0x00},
         {6, 0, 0x00, 0x80, 0x0F, 0xF8, 0x7F, 0x00},
         4095},
        {false,
         0x1F1000,
         {{4, 0, 0x00, 0x10, 0x1F, 0x55, 0xAA, 0x55}},
         {1, 0, 0x00, 0x10, 0x1F, 0xF8, 0x0F, 0x00},
         {6, 0, 0x00, 0x10, 0x1F, 0xF8, 0x0F, 0x00},
         511},
    };
    unit().setPollsUntilReady(5);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        transport.clearTrace();
        statuses.clear();
        FlashDownload download = procedure();
        EXPECT_TRUE(c.full ? download.bindownload(imageBuffer, "/pkg/image.hex", c.address)
                           : download.bindownload_short(imageBuffer, "/pkg/image.hex", c.address));

        const test::FlashWire wire = splitWire(transport.trace());
        std::vector<CommandBytes8> expected = c.erases;
        expected.push_back(c.write);
        expected.push_back(c.checksum);
        expected.insert(expected.end(), 6, CommandBytes8{}); // 5 polls answered "not ready", then the sum
        EXPECT_EQ(wire.commands, expected);
        EXPECT_EQ(wire.dataReports, c.dataReports);
        const std::size_t bytes = c.dataReports * 8;
        EXPECT_EQ(flash(static_cast<std::uint32_t>(c.address), bytes),
                  std::vector<std::uint8_t>(imageBuffer.begin(), imageBuffer.begin() + static_cast<long>(bytes)));
        EXPECT_EQ(statuses, (std::vector<std::string>{"/pkg/image.hex  Download", "Download End"}));
        // The microcontroller write sends bytes 2-7 as the checksum request left them.
        EXPECT_EQ(link.CommandReport, c.checksum);
    }
}

TEST_F(Download, ProgressBarMovesEvery16Reports)
{
    const std::vector<std::uint8_t> imageBuffer(4096, 0x5A);
    EXPECT_TRUE(procedure().bindownload_short(imageBuffer, "a.hex", 0x1F1000));
    // 511 reports: a step at every 16th, from offset 120 to offset 3960.
    const std::vector<int> positions = bar();
    ASSERT_EQ(positions.size(), 31u);
    EXPECT_EQ(positions.front(), 5000 * 120 / 4088);
    EXPECT_EQ(positions.back(), 5000 * 3960 / 4088);
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    // Around the stream: its one erase, and the verification begun and done.
    using Step = sequence::Progress::Step;
    const auto stepOf = [](const sequence::Progress &p) { return std::tuple(p.step, p.done, p.total); };
    EXPECT_EQ(stepOf(progress.front()), std::tuple(Step::Erase, 1u, 1u));
    EXPECT_EQ(stepOf(progress[progress.size() - 2]), std::tuple(Step::Verify, 0u, 1u));
    EXPECT_EQ(stepOf(progress.back()), std::tuple(Step::Verify, 1u, 1u));
}

// The share of the whole download grows with every step told, through the
// erases, the stream and the verification, and is whole only at the verdict:
// a front end's percentage never goes back and never says 100 too early.
TEST_F(Download, TheWholeShareNeverGoesBackAndEndsWhole)
{
    const std::vector<std::uint8_t> file = randomBytes(70000, 4); // three erases, 8750 reports
    EXPECT_TRUE(procedure().download_f(temporary.write("image.bin", file), 0x10000));
    ASSERT_GE(progress.size(), 3u);
    for (std::size_t k = 1; k < progress.size(); ++k)
        EXPECT_GE(progress[k].whole, progress[k - 1].whole) << k;
    EXPECT_GT(progress.front().whole, 0.0);
    EXPECT_DOUBLE_EQ(progress.back().whole, 1.0);
    EXPECT_LT(progress[progress.size() - 2].whole, 1.0);
    // The stream, most of a download's time, is most of its share.
    const auto firstWrite = std::find_if(progress.begin(), progress.end(), [](const sequence::Progress &p) {
        return p.step == sequence::Progress::Step::Write;
    });
    ASSERT_NE(firstWrite, progress.end());
    EXPECT_LT(firstWrite->whole, 0.1);
}

// Past the end of the flash nothing wraps round to its start: the unit
// erases and writes nothing there, and its sum cannot match the image's.
TEST_F(Download, ARangePastTheEndOfTheFlashFailsAndLeavesItsStartAsItWas)
{
    const std::vector<std::uint8_t> file = randomBytes(3000, 11);
    std::fill_n(unit().flash().begin(), 0x1000, std::uint8_t{0x11});
    EXPECT_EQ(failureOf(procedure().download_f(temporary.write("image.bin", file), 0x1FFFFF)), ErrorKind::WrongAnswer);
    EXPECT_TRUE(std::all_of(unit().flash().begin(), unit().flash().begin() + 0x1000,
                            [](std::uint8_t byte) { return byte == 0x11; }));
    EXPECT_EQ(unit().flash().back(), file.front());
}

// A stop request (the window closing, an interrupt) never cuts a download
// short: the unit would keep half an image.
TEST_F(Download, StopRequestDoesNotCutTheDownloadShort)
{
    const std::vector<std::uint8_t> file = randomBytes(40000, 3);
    host.requestStop();
    EXPECT_TRUE(procedure().download_f(temporary.write("image.bin", file), 0x10000));
    EXPECT_TRUE(std::equal(file.begin(), file.end(), transport.unit().flash().begin() + 0x10000));
}

TEST_F(Download, ImageThatCannotBeHadSendsNothing)
{
    temporary.write("empty.bin", std::string_view{});
    std::filesystem::create_directory(folder / "folder.bin");
    struct Case {
        const char *name;
        std::string why;
    };
    for (const Case &c : {Case{"missing.bin", systemReason(ENOENT)}, Case{"empty.bin", "is empty"},
                          Case{"folder.bin", "is a folder"}}) {
        SCOPED_TRACE(c.name);
        statuses.clear();
        const FlashDownload::Outcome outcome = procedure().download_f(folder / c.name, 0xE8000);
        ASSERT_EQ(failureOf(outcome), ErrorKind::FileError);
        EXPECT_NE(outcome.error().text.find(c.why), std::string::npos) << outcome.error().text;
        EXPECT_EQ(statuses, std::vector<std::string>{FileError});
        EXPECT_FALSE(std::filesystem::exists(folder / "missing.bin")); // never created
    }
    statuses.clear();
    EXPECT_EQ(failureOf(procedure().download_f({}, 0xE8000)), ErrorKind::Refused); // an empty path does nothing at all
    EXPECT_TRUE(statuses.empty());

    const std::vector<std::uint8_t> tooShort(4087);
    EXPECT_EQ(failureOf(procedure().bindownload_short(tooShort, "a.hex", 0x1F1000)), ErrorKind::FileError);
    EXPECT_EQ(statuses, std::vector<std::string>{FileError});

    EXPECT_TRUE(transport.trace().empty());
    EXPECT_TRUE(verdicts.empty());
}

// A file that is being rewritten while the download reads it: shortened in
// the stream (and whole again by the checksum pass), or of another length by
// the checksum pass. It is never verified, and the unit is left out of its
// data state.
TEST_F(Download, FileThatFailsWhileReadIsNeverASuccess)
{
    enum class Change { ShortenedInStream, GrownBeforeChecksum };
    const std::vector<std::uint8_t> file = randomBytes(40000, 3);
    for (Change change : {Change::ShortenedInStream, Change::GrownBeforeChecksum}) {
        transport.clearTrace();
        statuses.clear();
        const std::filesystem::path path = temporary.write("image.bin", file);
        bool shortened = false;
        duringEvents = [&] {
            const bool inStream = unit().inWriteStream();
            const bool checksumPass = !statuses.empty() && statuses.back() == "check sum start";
            if (change == Change::ShortenedInStream && inStream && !shortened) {
                std::filesystem::resize_file(path, 1000);
                shortened = true;
            } else if (change == Change::ShortenedInStream && !inStream && shortened) {
                temporary.write("image.bin", file);
            }
            if (change == Change::GrownBeforeChecksum && checksumPass && std::filesystem::file_size(path) == 40000)
                std::filesystem::resize_file(path, 40008);
        };

        EXPECT_EQ(failureOf(procedure().download_f(path, 0xE8000)), ErrorKind::FileError);

        EXPECT_EQ(statuses.back(), FileError);
        EXPECT_TRUE(verdicts.empty());
        const test::FlashWire wire = splitWire(transport.trace());
        EXPECT_EQ(wire.dataReports, 5000u);
        EXPECT_EQ(wire.count(code(Command::FlashChecksum)), 0u);
        EXPECT_FALSE(unit().inWriteStream());
    }
}

// The unit never says the checksum is ready: the polls end after the wait's
// limit with a verdict of their own. A unit that is gone (unplugged in the
// stream) gets the same verdict at the first poll: no poll can reach it.
TEST_F(Download, UnansweredChecksumEndsAfterTheWaitOrAtOnceForAUnitThatIsGone)
{
    const std::vector<std::uint8_t> file = randomBytes(40000, 5);
    const std::filesystem::path path = temporary.write("image.bin", file);
    const std::string verdict = "Write error  rom=応答なし file=" + hexText(sumOf(file));
    // 3 erase exchanges and the end of the stream, two pauses each.
    constexpr int pausesBeforePolling = 8;
    constexpr int pollsIn15s = 15000 / 20;

    struct Case {
        const char *what;
        std::function<void()> arrange;
        int polls;
        const char *why;
    };
    const Case cases[] = {
        {"never ready", [&] { unit().setChecksumNeverReady(true); }, pollsIn15s, "never reported its checksum"},
        {"vanished in the stream",
         [&] {
             unit().setChecksumNeverReady(false);
             transport.addFault({sim::Fault::Kind::VanishAfter, 100});
         },
         1, "went away"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        pauses = 0;
        verdicts.clear();
        const FlashDownload::Outcome outcome = procedure().download_f(path, 0xE8000);
        EXPECT_EQ(failureOf(outcome), ErrorKind::NoAnswer);
        EXPECT_NE(outcome.error().text.find(c.why), std::string::npos) << outcome.error().text;
        EXPECT_EQ(verdicts, std::vector<std::string>{verdict});
        EXPECT_EQ(pauses - pausesBeforePolling, c.polls);
    }
}

// Another program holds the unit: nothing of the download reaches it, and the
// verdict comes at the first refused poll instead of after the whole wait.
TEST_F(Download, AUnitHeldByAnotherProgramGetsNothingAndTheVerdictComesAtOnce)
{
    const std::vector<std::uint8_t> file = randomBytes(40000, 5);
    const std::filesystem::path path = temporary.write("image.bin", file);
    transport.setHeldBy(OtherProcess{4242});

    const FlashDownload::Outcome outcome = procedure().download_f(path, 0xE8000);
    ASSERT_EQ(failureOf(outcome), ErrorKind::HeldElsewhere);
    EXPECT_NE(outcome.error().text.find("(process 4242)"), std::string::npos) << outcome.error().text;
    EXPECT_EQ(verdicts, std::vector<std::string>{"Write error  rom=応答なし file=" + hexText(sumOf(file))});
    EXPECT_EQ(pauses, 9); // the erase and stream pauses, and one poll
    EXPECT_TRUE(transport.trace().empty());
    EXPECT_EQ(link.heldElsewhere(), OtherProcess{4242});
    EXPECT_EQ(flash(0xE8000, 1), std::vector<std::uint8_t>{0xFF});
}

// The host keeps the machine awake from the first erase to the verdict, and
// is told the writing has ended as the download returns, whatever its end: a
// watch or a window lives on after it, and must not keep the machine awake.
TEST_F(Download, TheEndOfWritingIsToldWhenTheDownloadReturns)
{
    const std::filesystem::path path = temporary.write("image.bin", randomBytes(4000, 3));
    struct Case {
        const char *what;
        std::function<void(test::UnitFixture &)> arrange;
    };
    const Case cases[] = {
        {"verified", [](test::UnitFixture &) {}},
        {"a wrong sum", [](test::UnitFixture &f) { f.unit().setChecksumError(0x0101); }},
        {"gone in the stream",
         [](test::UnitFixture &f) {
             f.transport.addFault({sim::Fault::Kind::VanishAfter, 100});
         }},
        {"held by another program", [](test::UnitFixture &f) { f.transport.setHeldBy(OtherProcess{4242}); }},
    };
    for (const Case &c : cases) {
        test::UnitFixture own(KdmupdateIdentities); // a unit of its own for each case
        c.arrange(own);
        static_cast<void>(
            FlashDownload(own.link, own.host, UpdateToolStyle, own.checksumWait()).download_f(path, 0xE8000));
        EXPECT_EQ(own.writing, (std::vector<bool>{true, false})) << c.what;
    }
}

// Another window's handlers run inside the download: a remote key pressed
// (sent and its reply read) at every chance, and a second download started.
// Neither reaches the unit, and the flash still verifies.
TEST_F(Download, NothingElseReachesTheUnitWhileADownloadRuns)
{
    const std::vector<std::uint8_t> file = randomBytes(40000, 9);
    const std::filesystem::path path = temporary.write("image.bin", file);
    const std::filesystem::path other = temporary.write("other.bin", randomBytes(64, 1));
    sequence::DirectHost secondWindow;
    std::vector<std::string> secondStatuses;
    secondWindow.onStatus = [&](std::string_view text) { secondStatuses.emplace_back(text); };
    int keyPresses = 0;
    int secondDownloads = 0;
    duringEvents = [&] {
        link.SendOutputReport(code(Command::RemoteKey), 0x05, 0, 0, 0, 0, 0, 0);
        link.ReceiveInputReport();
        ++keyPresses;
        if (unit().inWriteStream()) {
            ++secondDownloads;
            EXPECT_EQ(failureOf(FlashDownload(link, secondWindow, UpdateToolStyle).download_f(other, 0x100000)),
                      ErrorKind::Refused);
        }
    };

    EXPECT_TRUE(procedure().download_f(path, 0xE8000));

    EXPECT_GT(keyPresses, 5000);
    EXPECT_EQ(secondDownloads, 5000);
    EXPECT_TRUE(unit().keyLog().empty());
    EXPECT_TRUE(secondStatuses.empty());
    EXPECT_EQ(flash(0xE8000, file.size()), file);
    EXPECT_EQ(unit().flash()[0x100000], 0xFF);
    const test::FlashWire wire = splitWire(transport.trace());
    EXPECT_EQ(wire.count(code(Command::RemoteKey)), 0u);
    EXPECT_EQ(wire.count(code(Command::FlashWrite)), 1u);

    // Once the download has ended, the link is everyone's again.
    duringEvents = nullptr;
    link.SendOutputReport(code(Command::RemoteKey), 0x05, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(unit().keyLog(), std::vector<std::uint8_t>{0x05});
}

} // namespace
} // namespace kdm::flash
