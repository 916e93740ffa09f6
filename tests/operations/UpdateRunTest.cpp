// The update tool's operations on a simulated unit, without its windows: the
// presence check, the package run with every outcome it can have, and the
// microcontroller write.
#include "operations/CommandFileDownload.h"
#include "operations/Files.h"
#include "operations/PackagePlan.h"
#include "operations/UpdateRun.h"

#include "sim/SimulatedUnit.h"
#include "support/FlashWire.h"
#include "support/HexImages.h"
#include "support/OutcomeMatchers.h"
#include "support/UnitFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <numeric>

namespace kdm::operations {
namespace {

namespace fs = std::filesystem;
using sequence::ErrorKind;
using test::failureOf;
using test::hexImageByte;
using test::rangeReport;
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

TEST(UpdateRunOperation, PlainImageGoesToTheRecordsAddressAndUnknownKindsAreSkipped)
{
    PackageRun f;
    std::string image(1000, '\0');
    std::iota(image.begin(), image.end(), 1);
    f.folder.write("image.bin", image);
    ASSERT_EQ(failureOf(f.run("upload,image.bin,0\r\ndownload,image.bin,0\r\n")), std::nullopt);

    EXPECT_EQ(f.statuses.back(), Finished);
    const test::FlashWire wire = splitWire(f.transport.trace());
    ASSERT_EQ(wire.count(code(Command::FlashWrite)), 1u);
    const auto write = std::find_if(wire.commands.begin(), wire.commands.end(), [](auto &c) { return c[0] == 1; });
    EXPECT_EQ(*write, rangeReport(1, 0, 1000));
    EXPECT_TRUE(std::equal(image.begin(), image.end(), f.unit().flash().begin(),
                           [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
    ASSERT_FALSE(f.verdicts.empty());
    EXPECT_EQ(f.verdicts.back().substr(0, 10), "Check sum=");
}

TEST(UpdateRunOperation, HexImagesGoToTheirFixedAreasWhateverTheAddressField)
{
    PackageRun f;
    f.folder.write("main.hex", hexImage(0x100, 3));
    f.folder.write("loader.hex", hexImage(0x40, 5));
    ASSERT_EQ(failureOf(f.run("download_hex,main.hex,&h12345\ndownload_hex_short,loader.hex,0\n")), std::nullopt);

    const test::FlashWire wire = splitWire(f.transport.trace());
    std::vector<CommandBytes8> writes;
    std::copy_if(wire.commands.begin(), wire.commands.end(), std::back_inserter(writes),
                 [](auto &c) { return c[0] == 1; });
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], rangeReport(1, 0xF8000, 32760));
    EXPECT_EQ(writes[1], rangeReport(1, 0x1F1000, 4088));
    const auto &flash = f.unit().flash();
    EXPECT_EQ(flash[0xF8000 + 0x10], hexImageByte(0x10, 3));
    EXPECT_EQ(flash[0x1F1000 + 0x3F], hexImageByte(0x3F, 5));
    // The image buffer is never cleared: what the first image put past the
    // second one's end goes out again with the second.
    EXPECT_EQ(flash[0x1F1000 + 0x80], hexImageByte(0x80, 3));
}

// The window keeps its image buffer from one run to the next: a later run's
// hex image goes out over what an earlier run's left.
TEST(UpdateRunOperation, TheImageBufferIsKeptFromOneRunToTheNext)
{
    PackageRun f;
    f.folder.write("main.hex", hexImage(0x100, 3));
    f.folder.write("loader.hex", hexImage(0x40, 5));
    ASSERT_EQ(failureOf(f.run("download_hex,main.hex,0\n")), std::nullopt);
    ASSERT_EQ(failureOf(f.run("download_hex_short,loader.hex,0\n")), std::nullopt);
    const auto flash = f.unit().flash();
    EXPECT_EQ(flash[0x1F1000 + 0x3F], hexImageByte(0x3F, 5));
    EXPECT_EQ(flash[0x1F1000 + 0x80], hexImageByte(0x80, 3));
}

TEST(UpdateRunOperation, PackageWithABadImageIsRefusedBeforeTheUnitIsTouched)
{
    struct Case {
        const char *name;
        std::string lastRecord;
        const char *image;
        const char *why;
    };
    for (const Case &c : {Case{"missing image", "download,missing.bin,0", "missing.bin", "cannot open the image"},
                          Case{"empty image", "download,empty.bin,0", "empty.bin", "the image is empty"},
                          Case{"address that is no number", "download,a.bin,&hXYZ", "a.bin", "no flash address"},
                          Case{"hex image with a short line", "download_hex,short.hex,0", "short.hex", ""},
                          Case{"hex image without data", "download_hex_prog,nodata.hex,0", "nodata.hex", "no data"},
                          Case{"missing hex image", "download_hex_short,gone.hex,0", "gone.hex", ""},
                          Case{"short hex image whose data lies beyond what it sends",
                               "download_hex_short,beyond.hex,0", "beyond.hex", "none of it would be written"},
                          // Its sector erase clears the first image, which nothing writes again.
                          Case{"an image next to another in its sector", "download,b.bin,&h10040", "b.bin",
                               "its erases clear bytes 0x010000 to 0x01003F of record 1"}}) {
        SCOPED_TRACE(c.name);
        PackageRun f;
        f.folder.write("a.bin", std::string(64, 'a'));
        f.folder.write("b.bin", std::string(64, 'b'));
        f.folder.write("good.hex", hexImage(0x20, 1));
        f.folder.write("empty.bin", "");
        f.folder.write("short.hex", ":020000040000FA\r\n:1000\r\n");
        f.folder.write("nodata.hex", ":10000000000102030405060708090A0B0C0D0E0F00\r\n");
        f.folder.write("beyond.hex",
                       ":020000040000FA\r\n" + test::hexRecord(0x1000, std::vector<std::uint8_t>(16, 0x5A)) + "\r\n");
        const auto outcome = f.run("download,a.bin,&h10000\ndownload_hex,good.hex,0\n" + c.lastRecord + "\n");
        ASSERT_EQ(failureOf(outcome), ErrorKind::Refused);
        EXPECT_EQ(outcome.error().subject, sequence::Subject::ofRecord(3, f.shown(c.image)));
        EXPECT_NE(outcome.error().text.find(c.why), std::string::npos) << outcome.error().text;
        EXPECT_EQ(f.statuses.back(), writeErrorText(f.shown(c.image)));
        EXPECT_TRUE(f.transport.trace().empty());
    }
}

TEST(UpdateRunOperation, WindowsPackagesWithBackslashesAndShiftJisNamesWork)
{
    PackageRun f;
    f.folder.write("画像/ファーム.bin", std::string(16, 'x'));
    // download,"画像\ファーム.bin",&hE8000 as Windows writes it: Shift-JIS, CR LF.
    const std::string package = "download,\"\x89\xE6\x91\x9C\\\x83\x74\x83\x40\x81\x5B\x83\x80.bin\",&hE8000\r\n";
    ASSERT_EQ(failureOf(f.run(package)), std::nullopt);
    EXPECT_EQ(f.statuses.back(), Finished);
    EXPECT_EQ(f.unit().flash()[0xE8000], 'x');
}

// The example package in tests/data/update-example holds one record of each kind.
TEST(UpdateRunOperation, ExamplePackageWithEveryKindRunsEndToEnd)
{
    PackageRun f;
    const fs::path example = fs::path(KDM_TEST_DATA_DIR) / "update-example";
    UpdateRun update(f.link, f.host, f.state, f.checksumWait());
    int offered = 0;
    update.microcontrollerWriteOffered = [&offered] { ++offered; };
    ASSERT_EQ(failureOf(update.run(example / "update.v5b")), std::nullopt);

    EXPECT_EQ(f.statuses.back(), Finished);
    const auto &flash = f.unit().flash();
    for (std::size_t k : {0u, 1234u, 4999u})
        EXPECT_EQ(flash[0x100000 + k], (k * 7 + 5) & 0xFF) << k; // fpga\bitstream.bin
    EXPECT_EQ(flash[0x100000 + 5000], 0xFF);
    // Three full images went to 0xF8000 in turn; the last (mcu.hex, 0x100
    // bytes) lies over what main.hex left in the image buffer beyond it.
    EXPECT_EQ(flash[0xF8000 + 0x10], (0x10 * 13 + 2) & 0xFF);
    EXPECT_EQ(flash[0xF8000 + 0x1FF], (0x1FF * 13 + 1) & 0xFF);
    EXPECT_EQ(flash[0x1F1000 + 0x6F], (0x6F * 13 + 3) & 0xFF); // loader.hex, 14-byte records
    EXPECT_EQ(offered, 1);
    EXPECT_TRUE(f.unit().microcontrollerWrites().empty()); // only the user starts it
}

// Every way a run can end, told by its outcome's kind, what it was about
// (the package, or a record with its image), and the status line's text.
TEST(UpdateRunOperation, EachEndHasItsKindImageAndText)
{
    using About = sequence::Subject::Kind;
    struct Case {
        const char *what;
        std::function<void(PackageRun &)> arrange;
        std::string package;
        ErrorKind kind;
        About about;
        std::size_t record; // the record it was about, from 1
        std::string image;  // the file it was about, or empty
        std::string status; // the last status text; the write-error text when empty and an image is named
        std::size_t flashWrites;
    };
    const Case cases[] = {
        {"the unit sums the second image wrong", [](PackageRun &f) { f.unit().setChecksumError(1, 2); },
         "download,a.bin,&h10000\ndownload,b.bin,&h20000\ndownload,a.bin,&h30000\n", ErrorKind::WrongAnswer,
         About::Record, 2, "b.bin", "", 2},
        {"the unit never reports its sum", [](PackageRun &f) { f.unit().setChecksumNeverReady(true); },
         "download,a.bin,&h10000\ndownload,b.bin,&h20000\n", ErrorKind::NoAnswer, About::Record, 1, "a.bin", "", 1},
        {"an image that is missing is refused before anything is sent", {},
         "download,a.bin,&h10000\ndownload,gone.bin,0\n", ErrorKind::Refused, About::Record, 2, "gone.bin", "", 0},
        {"a package that cannot be read", [](PackageRun &f) { fs::create_directory(f.folder / "update.v5b"); },
         "", ErrorKind::FileError, About::Package, 0, "update.v5b", FileOpenError, 0},
        // Asked at the first erase's pause: the download in hand still ends with its verdict.
        {"a stop before the second record", [](PackageRun &f) { f.stopAtEvent = 1; },
         "download,a.bin,&h10000\ndownload,b.bin,&h20000\n", ErrorKind::Interrupted, About::None, 0, "",
         "check sum start", 1},
        {"another program holds the unit", [](PackageRun &f) { f.transport.setHeldBy(OtherProcess{77}); },
         "download,a.bin,&h10000\n", ErrorKind::HeldElsewhere, About::Record, 1, "a.bin", "", 0},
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
        const std::string image = c.image.empty() ? "" : f.shown(c.image);
        EXPECT_EQ(outcome.error().subject, (sequence::Subject{c.about, image, c.record}));
        ASSERT_FALSE(f.statuses.empty());
        EXPECT_EQ(f.statuses.back(), c.status.empty() ? writeErrorText(f.shown(c.image)) : c.status);
        EXPECT_EQ(splitWire(f.transport.trace()).count(code(Command::FlashWrite)), c.flashWrites);
        EXPECT_NE(f.statuses.back(), Finished);
    }
}

// A plan holds every byte its run sends: images removed or replaced after it
// was read change nothing of what reaches the flash, and the image buffer is
// left as the planned images left it.
TEST(UpdateRunOperation, APlannedRunSendsThePlannedBytesWhateverTheFilesBecome)
{
    struct Case {
        const char *name;
        std::function<void(test::TemporaryFolder &)> afterPlanning;
    };
    for (const Case &c : {Case{"images removed", [](test::TemporaryFolder &folder) {
                                   fs::remove(folder / "plain.bin");
                                   fs::remove(folder / "main.hex");
                               }},
                          Case{"images replaced", [](test::TemporaryFolder &folder) {
                                   folder.write("plain.bin", std::string(300, 'x'));
                                   folder.write("main.hex", hexImage(0x100, 9));
                               }}}) {
        SCOPED_TRACE(c.name);
        PackageRun f;
        std::string plain(200, '\0');
        std::iota(plain.begin(), plain.end(), 1);
        f.folder.write("plain.bin", plain);
        f.folder.write("main.hex", hexImage(0x100, 3));
        const auto plan = planPackage(f.folder.write("update.v5b", "download,plain.bin,&h10000\ndownload_hex,main.hex,0\n"));
        ASSERT_TRUE(plan);
        c.afterPlanning(f.folder);

        ASSERT_EQ(failureOf(UpdateRun(f.link, f.host, f.state, f.checksumWait()).run(*plan)), std::nullopt);
        EXPECT_EQ(f.statuses.back(), Finished);
        const auto flash = f.unit().flash();
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), flash.begin() + 0x10000,
                               [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
        EXPECT_EQ(flash[0x10000 + plain.size()], 0xFF) << "filler, never the replacement's bytes";
        for (std::size_t k : {std::size_t(0), std::size_t(0x80), std::size_t(0xFF)}) {
            EXPECT_EQ(flash[0xF8000 + k], hexImageByte(k, 3)) << k;
            EXPECT_EQ(f.state.ImageBuffer[k], hexImageByte(k, 3)) << k;
        }
    }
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

// Every report of a run can be the one where the unit goes, loses a reply or
// starts to answer garbage. Whichever it is, the run ends within its bounded
// waits and its outcome is true: success only when the flash holds exactly the
// package's bytes. After a failure, a run on the unit back again (a fresh link
// to the same flash) ends verified with exactly those bytes.
TEST(UpdateRunOperation, EveryReportCanBeTheOneWhereTheUnitGoes)
{
    test::TemporaryFolder folder;
    std::string plain(200, '\0');
    for (std::size_t k = 0; k < plain.size(); ++k)
        plain[k] = static_cast<char>(k * 31 + 7);
    folder.write("plain.bin", plain);
    folder.write("loader.hex", hexImage(0x40, 5));
    const fs::path package = folder.write("update.v5b", "download,plain.bin,&h10000\ndownload_hex_short,loader.hex,0\n");
    std::vector<std::uint8_t> expectedLoader(flash::FlashDownload::ShortImageBytes, 0);
    for (std::size_t k = 0; k < 0x40; ++k)
        expectedLoader[k] = hexImageByte(k, 5);

    // The unit's flash, shared by the unit that fails and the one back again.
    std::vector<std::uint8_t> storage(sim::SimulatedUnit::FlashSize, 0xFF);
    const auto holdsThePackage = [&] {
        return std::equal(plain.begin(), plain.end(), storage.begin() + 0x10000,
                          [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }) &&
               std::equal(expectedLoader.begin(), expectedLoader.end(), storage.begin() + 0x1F1000);
    };
    const auto runOn = [&](std::optional<sim::Fault> fault) {
        test::UnitFixture unit(KdmupdateIdentities);
        unit.unit().keepFlashIn(std::span<std::uint8_t, sim::SimulatedUnit::FlashSize>(storage.data(), storage.size()));
        if (fault)
            unit.transport.addFault(*fault);
        UpdateState state;
        UpdateRun update(unit.link, unit.host, state, unit.checksumWait());
        const bool succeeded = update.run(package).ok();
        // Bounded: the pauses of two records and at most a checksum wait each, never a hang.
        EXPECT_LE(unit.clock.time_since_epoch(), std::chrono::seconds(40));
        return succeeded;
    };

    // The reports of a run without a fault: each is a place for one.
    std::uint64_t reports = 0;
    {
        test::UnitFixture counting(KdmupdateIdentities);
        UpdateState state;
        ASSERT_TRUE(UpdateRun(counting.link, counting.host, state, counting.checksumWait()).run(package));
        for (const sim::TraceEntry &entry : counting.transport.trace())
            reports += entry.out ? 1 : 0;
    }
    ASSERT_GT(reports, 500u);

    int failures = 0;
    for (const sim::Fault::Kind kind :
         {sim::Fault::Kind::VanishAfter, sim::Fault::Kind::DropReply, sim::Fault::Kind::GarbageReplies}) {
        for (std::uint64_t k = 1; k <= reports; ++k) {
            SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + " at report " + std::to_string(k));
            std::fill(storage.begin(), storage.end(), 0xFF);
            // vanish:K means gone from report K on.
            const sim::Fault fault{kind, kind == sim::Fault::Kind::VanishAfter ? k - 1 : k};
            const bool succeeded = runOn(fault);
            if (succeeded) {
                ASSERT_TRUE(holdsThePackage()) << "a success the flash does not bear out";
                continue;
            }
            ++failures;
            ASSERT_TRUE(runOn(std::nullopt)) << "the unit back again was not written";
            ASSERT_TRUE(holdsThePackage());
        }
    }
    EXPECT_GT(failures, 0);
}

// The simulated unit on a node other programs could open: what the link asks
// of the system's locks, in order with the commands it sends.
class SharedNode final : public Transport {
public:
    explicit SharedNode(Transport &unit) : m_unit(unit) {}
    std::vector<std::string> events;

    std::vector<InterfaceInfo> enumerate() override { return m_unit.enumerate(); }
    OpenResult open(const std::string &path) override
    {
        OpenResult opened = m_unit.open(path);
        if (opened.handle)
            opened.handle = std::make_unique<Handle>(std::move(opened.handle), events);
        return opened;
    }

private:
    class Handle final : public HidHandle {
    public:
        Handle(std::unique_ptr<HidHandle> inner, std::vector<std::string> &events)
            : m_inner(std::move(inner)), m_events(events)
        {
        }
        std::optional<UsbIdentity> identity() const override { return m_inner->identity(); }
        ReportLengths reportLengths() const override { return m_inner->reportLengths(); }
        bool write(std::span<const std::uint8_t> report) override
        {
            m_events.push_back("write " + std::to_string(report[1]));
            return m_inner->write(report);
        }
        int read(std::span<std::uint8_t> report, std::chrono::milliseconds timeout) override
        {
            return m_inner->read(report, timeout);
        }
        bool reachableByOtherProcesses() const override { return true; }
        std::optional<OtherProcess> holdAgainstOtherProcesses(std::chrono::milliseconds) override
        {
            m_events.push_back("hold");
            return std::nullopt;
        }
        void releaseHold() override { m_events.push_back("release"); }
        std::optional<OtherProcess> beginExchange() override
        {
            m_events.push_back("begin");
            return std::nullopt;
        }
        void endExchange() override { m_events.push_back("end"); }

    private:
        std::unique_ptr<HidHandle> m_inner;
        std::vector<std::string> &m_events;
    };

    Transport &m_unit;
};

// No other program's command reaches the unit between two records: the run
// holds it from before its first command to after its last.
TEST(UpdateRunOperation, TheUnitIsHeldFromTheFirstRecordToTheLast)
{
    test::UnitFixture f(KdmupdateIdentities);
    SharedNode node(f.transport);
    DeviceLink link(node, KdmupdateIdentities);
    ASSERT_EQ(link.LocateDevice(), -1);
    test::TemporaryFolder folder;
    folder.write("a.bin", std::string(64, 'a'));
    folder.write("b.bin", std::string(64, 'b'));
    UpdateState state;
    UpdateRun run(link, f.host, state, f.checksumWait());
    ASSERT_EQ(failureOf(run.run(folder.write("update.v5b", "download,a.bin,&h10000\ndownload,b.bin,&h20000\n"))),
              std::nullopt);

    const std::vector<std::string> &events = node.events;
    const auto firstWrite = std::find_if(events.begin(), events.end(), [](const std::string &e) { return e.starts_with("write"); });
    const auto lastWrite = std::find_if(events.rbegin(), events.rend(), [](const std::string &e) { return e.starts_with("write"); });
    ASSERT_NE(firstWrite, events.end());
    EXPECT_EQ(std::count(events.begin(), firstWrite, "hold"), 1) << "held before the first command";
    // From the first command to the last: held throughout, never let go, no shared exchange.
    for (auto event = firstWrite; event != lastWrite.base(); ++event)
        EXPECT_TRUE(event->starts_with("write")) << *event;
    EXPECT_EQ(std::count(lastWrite.base(), events.end(), "release"), 1) << "let go after the last";
    EXPECT_EQ(std::count(events.begin(), events.end(), "write " + std::to_string(code(Command::FlashWrite))), 2);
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

// On a link whose unit is open, the check asks that unit: nothing is listed
// or opened again, and a hold the link has is kept.
TEST(PresenceCheck, AsksTheUnitAlreadyOpen)
{
    test::UnitFixture f(KdmupdateIdentities);
    SharedNode node(f.transport);
    DeviceLink link(node, KdmupdateIdentities);
    ASSERT_EQ(link.LocateDevice(), -1);
    const std::uint64_t listed = f.transport.listings();
    const std::uint64_t opened = f.transport.openAttempts();
    const DeviceLink::UnitHold hold = link.holdUnit();
    exchangeCommandReport(link);

    EXPECT_EQ(failureOf(presenceCheck(link, f.host)), std::nullopt);
    EXPECT_EQ(f.transport.listings(), listed);
    EXPECT_EQ(f.transport.openAttempts(), opened);
    EXPECT_EQ(std::count(node.events.begin(), node.events.end(), "hold"), 1);
    EXPECT_EQ(std::count(node.events.begin(), node.events.end(), "release"), 0);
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

// What each failure is about, which the front ends go by: the package, a
// record with its image, a file read on its own, the unit, the output.
TEST(ErrorSubject, EachFailureNamesWhatItIsAbout)
{
    using sequence::Subject;
    struct Case {
        const char *what;
        // The failure, and what it must be about; the folder holds a.bin.
        std::function<std::pair<sequence::Error, Subject>(PackageRun &)> fail;
    };
    const auto errorOf = [](const sequence::Outcome<sequence::Done> &outcome) {
        EXPECT_FALSE(outcome.ok());
        return outcome ? sequence::Error{} : outcome.error();
    };
    const Case cases[] = {
        {"a package that is missing",
         [&](PackageRun &f) {
             UpdateRun update(f.link, f.host, f.state, f.checksumWait());
             return std::pair{errorOf(update.run(f.folder / "none.v5b")), Subject::ofPackage(f.shown("none.v5b"))};
         }},
        {"record 2's image unreadable",
         [&](PackageRun &f) {
             fs::create_directory(f.folder / "dir.bin");
             return std::pair{errorOf(f.run("download,a.bin,&h10000\ndownload,dir.bin,&h20000\n")),
                              Subject::ofRecord(2, f.shown("dir.bin"))};
         }},
        {"a record the unit sums wrong",
         [&](PackageRun &f) {
             f.unit().setChecksumError(1, 2); // the second sum is wrong
             return std::pair{errorOf(f.run("download,a.bin,&h10000\ndownload,a.bin,&h20000\n")),
                              Subject::ofRecord(2, f.shown("a.bin"))};
         }},
        {"a command file that is missing",
         [&](PackageRun &f) {
             return std::pair{errorOf(downloadableFile(f.folder / "none.bin", false)),
                              Subject::ofFile(f.shown("none.bin"))};
         }},
        {"a unit that is silent",
         [&](PackageRun &) {
             sim::SimTransport::Options options;
             options.present = false;
             test::UnitFixture silent(KdmupdateIdentities, options);
             return std::pair{errorOf(presenceCheck(silent.link, silent.host)), Subject::ofUnit()};
         }},
        {"an output that cannot be written",
         [&](PackageRun &f) {
             return std::pair{errorOf(checkWritable(f.folder / "none" / "shot.bmp")),
                              Subject::ofOutput(f.shown("none/shot.bmp"))};
         }},
        {"an output that cannot be replaced",
         [&](PackageRun &f) {
             fs::create_directories(f.folder / "full.bin" / "x");
             const std::uint8_t byte = 0;
             return std::pair{errorOf(writeWholeFile(f.folder / "full.bin", {std::span(&byte, 1)})),
                              Subject::ofOutput(f.shown("full.bin"))};
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PackageRun f;
        f.folder.write("a.bin", std::string(64, 'a'));
        const auto [error, expected] = c.fail(f);
        EXPECT_EQ(error.subject.kind, expected.kind);
        EXPECT_EQ(error.subject.path, expected.path);
        EXPECT_EQ(error.subject.record, expected.record);
    }
}

} // namespace
} // namespace kdm::operations
