// The update tool's operations on a simulated unit, without its windows: the
// presence check, the package run with every outcome it can have, and the
// microcontroller write.
#include "operations/Files.h"
#include "operations/UpdateRun.h"

#include "support/FlashWire.h"
#include "support/HexImages.h"
#include "support/OutcomeMatchers.h"
#include "support/UnitFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <numeric>

namespace kdm::operations {
namespace {

namespace fs = std::filesystem;
using sequence::ErrorKind;
using test::failureOf;
using test::splitWire;

const std::string Finished = "アップデート\u3000正常終了";
const std::string FileOpenError = "ファイル オープン\u3000エラー";

using test::hexImage;

struct PackageRun : test::UnitFixture {
    PackageRun() : UnitFixture(KdmupdateIdentities) {}

    sequence::Outcome<sequence::Done> run(const std::string &package)
    {
        UpdateRun update(link, host, state, checksumWait());
        update.microcontrollerWriteOffered = [this] { ++writesOffered; };
        return update.run(folder.write("update.v5b", package));
    }
    std::string shown(const std::string &name) const { return displayedPath(folder / name); }

    test::TemporaryFolder folder;
    UpdateState state;
    int writesOffered = 0;
};

TEST(UpdateRunOperation, EveryKindOfRecordReachesItsPlaceAndTheRunEndsNormally)
{
    PackageRun f;
    std::string plain(3000, '\0');
    std::iota(plain.begin(), plain.end(), 1);
    f.folder.write("fpga/bitstream.bin", plain);
    f.folder.write("main.hex", hexImage(0x100, 3));
    f.folder.write("loader.hex", hexImage(0x40, 5));
    f.folder.write("mcu.hex", hexImage(0x20, 7));

    EXPECT_EQ(failureOf(f.run("download,fpga\\bitstream.bin,&h100000\nunknown,x,0\ndownload_hex,main.hex,0\n"
                              "download_hex_short,loader.hex,0\ndownload_hex_prog_write,mcu.hex,0\n")),
              std::nullopt);

    EXPECT_EQ(f.statuses.back(), Finished);
    EXPECT_EQ(f.writesOffered, 1);
    const auto &flash = f.unit().flash();
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), flash.begin() + 0x100000,
                           [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
    EXPECT_EQ(flash[0xF8000 + 0x10], (0x10 * 7 + 7) & 0xFF) << "the last full image overwrote the first";
    EXPECT_EQ(flash[0x1F1000 + 0x3F], (0x3F * 7 + 5) & 0xFF);
    EXPECT_EQ(splitWire(f.transport.trace()).count(code(Command::FlashWrite)), 4u);
}

// Every way a run can end, told by its outcome's kind, the image it was
// about, and the status line's text.
TEST(UpdateRunOperation, EachEndHasItsKindImageAndText)
{
    struct Case {
        const char *what;
        std::function<void(PackageRun &)> arrange;
        std::string package;
        ErrorKind kind;
        std::string image;  // the error's subject, or empty
        std::string status; // the last status text; the write-error text when empty and an image is named
        std::size_t flashWrites;
    };
    const Case cases[] = {
        {"the unit sums the second image wrong", [](PackageRun &f) { f.unit().setChecksumError(1, 2); },
         "download,a.bin,&h10000\ndownload,b.bin,&h20000\ndownload,a.bin,&h30000\n", ErrorKind::WrongAnswer,
         "b.bin", "", 2},
        {"the unit never reports its sum", [](PackageRun &f) { f.unit().setChecksumNeverReady(true); },
         "download,a.bin,&h10000\ndownload,b.bin,&h20000\n", ErrorKind::NoAnswer, "a.bin", "", 1},
        {"an image that is missing is refused before anything is sent", {},
         "download,a.bin,&h10000\ndownload,gone.bin,0\n", ErrorKind::Refused, "gone.bin", "", 0},
        {"a package that cannot be read", [](PackageRun &f) { fs::create_directory(f.folder / "update.v5b"); },
         "", ErrorKind::FileError, "update.v5b", FileOpenError, 0},
        // Asked at the first erase's pause: the download in hand still ends with its verdict.
        {"a stop before the second record", [](PackageRun &f) { f.stopAtEvent = 1; },
         "download,a.bin,&h10000\ndownload,b.bin,&h20000\n", ErrorKind::Interrupted, "", "check sum start", 1},
        {"another program holds the unit", [](PackageRun &f) { f.transport.setHeldBy(OtherProcess{77}); },
         "download,a.bin,&h10000\n", ErrorKind::HeldElsewhere, "a.bin", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PackageRun f;
        f.folder.write("a.bin", std::string(64, 'a'));
        f.folder.write("b.bin", std::string(64, 'b'));
        if (c.arrange)
            c.arrange(f);
        sequence::Outcome<sequence::Done> outcome = [&] {
            if (c.kind == ErrorKind::FileError) { // the package is a folder
                UpdateRun update(f.link, f.host, f.state, f.checksumWait());
                return update.run(f.folder / "update.v5b");
            }
            return f.run(c.package);
        }();
        ASSERT_EQ(failureOf(outcome), c.kind);
        EXPECT_EQ(outcome.error().subject, c.image.empty() ? "" : f.shown(c.image));
        ASSERT_FALSE(f.statuses.empty());
        EXPECT_EQ(f.statuses.back(), c.status.empty() ? writeErrorText(f.shown(c.image)) : c.status);
        EXPECT_EQ(splitWire(f.transport.trace()).count(code(Command::FlashWrite)), c.flashWrites);
        EXPECT_NE(f.statuses.back(), Finished);
    }
}

TEST(UpdateRunOperation, HexReaderFailureSendsNothing)
{
    PackageRun f;
    const fs::path broken = f.folder.write("broken.hex", ":020000040000FA\r\n\r\n");
    UpdateRun run(f.link, f.host, f.state);
    EXPECT_EQ(failureOf(run.hex_f(broken)), ErrorKind::FileError);
    EXPECT_EQ(failureOf(run.hex_f_short(f.folder / "missing.hex")), ErrorKind::FileError);
    EXPECT_EQ(f.statuses, (std::vector<std::string>{FileOpenError, FileOpenError}));
    EXPECT_TRUE(f.transport.trace().empty());
}

// Progress runs over the records, weighted by the bytes each writes: a record
// of 32 KiB takes most of the run, and the share never goes back.
TEST(UpdateRunOperation, ProgressIsSharedByTheRecordsBytes)
{
    PackageRun f;
    f.folder.write("small.bin", std::string(800, 's'));
    f.folder.write("main.hex", hexImage(0x100, 3));
    ASSERT_EQ(failureOf(f.run("download,small.bin,&h10000\ndownload_hex,main.hex,0\n")), std::nullopt);
    ASSERT_FALSE(f.progress.empty());
    for (std::size_t k = 1; k < f.progress.size(); ++k)
        ASSERT_GE(f.progress[k].whole, f.progress[k - 1].whole) << k;
    EXPECT_DOUBLE_EQ(f.progress.back().whole, 1.0);
    // The small image has 800 of the run's 33560 bytes: the hex image's
    // stream begins past that share, and long before half of the run.
    const auto hexStream = std::find_if(f.progress.begin(), f.progress.end(), [](const sequence::Progress &p) {
        return p.step == sequence::Progress::Step::Write && p.total == 32760;
    });
    ASSERT_NE(hexStream, f.progress.end());
    EXPECT_GT(hexStream->whole, 800.0 / 33560);
    EXPECT_LT(hexStream->whole, 0.2);
}

TEST(PresenceCheck, TellsWhetherTheUnitAnswers)
{
    for (const bool present : {true, false}) {
        SCOPED_TRACE(present);
        sim::SimTransport::Options options;
        options.present = present;
        test::UnitFixture f(KdmupdateIdentities, options);
        const sequence::Outcome<sequence::Done> outcome = presenceCheck(f.link, f.host);
        EXPECT_EQ(failureOf(outcome), present ? std::nullopt : std::optional(ErrorKind::NoAnswer));
        EXPECT_EQ(f.statuses, std::vector<std::string>{present ? "KDM-9を認識しました。" : "KDM-9を認識できません。"});
        EXPECT_EQ(f.events, 1); // the 3-tick pause
    }
}

TEST(MicrocontrollerWrite, SendsTheCommandWithoutWaitingForAReply)
{
    test::UnitFixture f(KdmupdateIdentities);
    f.link.CommandReport = {0, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(failureOf(startMicrocontrollerWrite(f.link)), std::nullopt);
    const test::FlashWire wire = splitWire(f.transport.trace());
    ASSERT_EQ(wire.commands.size(), 1u);
    // Bytes 2 to 7 go out as the previous command left them.
    EXPECT_EQ(wire.commands[0], (CommandBytes8{code(Command::MicrocontrollerWrite), 0, 2, 3, 4, 5, 6, 7}));

    f.transport.setHeldBy(OtherProcess{12});
    EXPECT_EQ(failureOf(startMicrocontrollerWrite(f.link)), ErrorKind::HeldElsewhere);
}

} // namespace
} // namespace kdm::operations
