// A package's plan worked out without a unit, against what a run sends and
// the unit then holds.
#include "operations/PackagePlan.h"
#include "operations/UpdateRun.h"

#include "flash/ImageFile.h"

#include "support/FlashWire.h"
#include "support/HexImages.h"
#include "support/OutcomeMatchers.h"
#include "support/UnitFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace kdm::operations {
namespace {

namespace fs = std::filesystem;
using sequence::ErrorKind;
using test::failureOf;

std::string hex4(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

// Each record's plan is what the run sends: its FlashWrite's range, its erases
// and the sum the unit reports for it.
TEST(PackagePlan, IsWhatTheRunSendsAndTheUnitSums)
{
    const fs::path package = fs::path(KDM_TEST_DATA_DIR) / "update-example/update.v5b";
    const auto plan = planPackage(package);
    ASSERT_TRUE(plan);
    EXPECT_FALSE(plan->refused());
    EXPECT_FALSE(plan->warned()); // the hex images' fixed areas are meant to be written again

    test::UnitFixture f(KdmupdateIdentities);
    UpdateState state;
    ASSERT_TRUE(UpdateRun(f.link, f.host, state, f.checksumWait()).run(package));
    const test::FlashWire wire = test::splitWire(f.transport.trace());
    std::vector<CommandBytes8> writes;
    std::size_t erases = 0;
    for (const CommandBytes8 &command : wire.commands) {
        if (command[0] == code(Command::FlashWrite))
            writes.push_back(command);
        erases += command[0] == code(Command::SectorErase) || command[0] == code(Command::BlockErase);
    }
    std::size_t planned = 0;
    std::vector<std::string> sums;
    for (const RecordPlan &record : plan->records) {
        ASSERT_TRUE(record.known);
        EXPECT_TRUE(record.problems.empty()) << record.problems.front();
        planned += record.erases.size();
        const std::size_t index = record.number - 1;
        ASSERT_LT(index, writes.size());
        EXPECT_EQ(writes[index], test::rangeReport(1, record.address, record.announcedBytes)) << record.number;
        sums.push_back("Check sum=" + hex4(record.checksum));
    }
    EXPECT_EQ(planned, erases);
    ASSERT_EQ(f.verdicts.size(), 6u); // the guidance, then one verdict a record
    for (std::size_t k = 0; k < sums.size(); ++k)
        EXPECT_EQ(f.verdicts[k + 1].substr(0, sums[k].size()), sums[k]) << k;

    // After the run, what no later record writes over is consistent with the unit.
    for (const RecordPlan &record : plan->records) {
        SCOPED_TRACE(record.number);
        if (overwrittenBy(*plan, record))
            continue;
        EXPECT_EQ(failureOf(verifyRecord(f.link, f.host, record, f.checksumWait())), std::nullopt);
    }
    EXPECT_EQ(overwrittenBy(*plan, plan->records[1]), 3u);
}

// What update refuses or warns about, record by record.
TEST(PackagePlan, NamesEveryProblemAndWarning)
{
    test::TemporaryFolder folder;
    folder.write("a.bin", std::string(3000, 'a'));
    folder.write("b.bin", std::string(4096, 'b'));
    folder.write("big.bin", std::string(flash::MaxImageBytes + 8, 'b'));
    // The test images carry 00 where a record's checksum goes: both data lines are wrong.
    folder.write("bad.hex", test::hexImage(0x20, 1));
    const auto plan = planPackage(folder.write("update.v5b", "download,a.bin,&h10000\n"
                                                             "download,b.bin,&h10000\n"
                                                             "download,a.bin,&h1FFFFF\n"
                                                             "download,big.bin,&h100000\n"
                                                             "download,gone.bin,0\n"
                                                             "download_hex,bad.hex,0\n"),
                                  {false, {}});
    ASSERT_TRUE(plan);
    const std::vector<RecordPlan> &r = plan->records;
    ASSERT_EQ(r.size(), 6u);
    EXPECT_TRUE(r[0].problems.empty() && r[0].warnings.empty());
    ASSERT_EQ(r[1].warnings.size(), 1u);
    EXPECT_NE(r[1].warnings[0].find("overlaps record 1's (0x010000 to 0x010BB7)"), std::string::npos) << r[1].warnings[0];
    ASSERT_EQ(r[2].problems.size(), 1u);
    EXPECT_NE(r[2].problems[0].find("runs past the end of the flash"), std::string::npos);
    ASSERT_FALSE(r[3].problems.empty());
    EXPECT_NE(r[3].problems[0].find("(1 MiB)"), std::string::npos);
    ASSERT_FALSE(r[4].problems.empty());
    EXPECT_NE(r[4].problems[0].find("cannot open the image"), std::string::npos);
    ASSERT_EQ(r[5].warnings.size(), 1u);
    EXPECT_EQ(r[5].strictRefusals, std::vector<std::string>{"has hex-record lines whose checksum is wrong: line 2"});
    EXPECT_NE(r[5].warnings[0].find("wrong on lines 2, 3 of"), std::string::npos) << r[5].warnings[0];
    EXPECT_TRUE(plan->refused());
    EXPECT_TRUE(plan->warned());

    // --truncate takes the first MiB of the large image instead of refusing
    // it, and says so.
    const auto truncated = planPackage(folder / "update.v5b", {true, {}});
    ASSERT_TRUE(truncated);
    EXPECT_TRUE(truncated->records[3].problems.empty());
    EXPECT_EQ(truncated->records[3].checkedBytes, flash::MaxImageBytes);
    ASSERT_FALSE(truncated->records[3].warnings.empty());
    EXPECT_EQ(truncated->records[3].warnings[0], "the image holds 1048584 bytes, more than the 1048576 (1 MiB) one "
                                                 "record may write: only its first 1 MiB is written");
}

// An image's length and place against the limits: one MiB a record, the
// flash's end for the range the stream announces (whole data reports).
TEST(PackagePlan, ImagesAreTakenUpToTheirLimits)
{
    struct Case {
        const char *what;
        std::size_t bytes;
        const char *address;
        bool truncate;
        const char *problem; // a fragment of the one problem; "" for none
        const char *warning; // a fragment of the one warning; "" for none
    };
    const Case cases[] = {
        {"exactly 1 MiB", flash::MaxImageBytes, "0", false, "", ""},
        {"1 MiB and a byte", flash::MaxImageBytes + 1, "0", false, "more than the 1048576 (1 MiB)", ""},
        {"1 MiB and a byte, truncated", flash::MaxImageBytes + 1, "0", true, "", "only its first 1 MiB is written"},
        {"a report that ends at the flash's end", 8, "&h1FFFF8", false, "", ""},
        {"5 bytes whose data report runs past the end", 5, "&h1FFFFB", false,
         "range 0x1FFFFB to 0x200002 runs past the end of the flash", ""},
    };
    test::TemporaryFolder folder;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        folder.write("image.bin", std::string(c.bytes, '\x5A'));
        const auto plan = planPackage(folder.write("update.v5b", std::string("download,image.bin,") + c.address + "\n"),
                                      {c.truncate, {}});
        ASSERT_TRUE(plan);
        const RecordPlan &record = plan->records.at(0);
        EXPECT_EQ(record.announcedBytes, (std::min(c.bytes, std::size_t(flash::MaxImageBytes)) + 7) / 8 * 8);
        ASSERT_EQ(record.problems.size(), *c.problem ? 1u : 0u);
        if (*c.problem) {
            EXPECT_NE(record.problems[0].find(c.problem), std::string::npos) << record.problems[0];
        }
        ASSERT_EQ(record.warnings.size(), *c.warning ? 1u : 0u);
        if (*c.warning) {
            EXPECT_NE(record.warnings[0].find(c.warning), std::string::npos) << record.warnings[0];
        }
    }
}

// A hex-record record sends the image buffer's first 32760 (full) or 4088
// (short) bytes. Data an image stores beyond them never reaches the flash:
// some of it is warned about (and refused by --strict), all of it refused.
// A full image's records start below 0x7D80, so only an over-long line takes
// its data past 32760 bytes, and never all of it.
TEST(PackagePlan, HexDataBeyondWhatARecordSendsIsNamed)
{
    const auto bytes = [](std::size_t count) { return std::vector<std::uint8_t>(count, 0x5A); };
    // A ":10" line that holds `count` data bytes, as the readers count them
    // (by the line's length), its checksum right.
    const auto overLong = [](unsigned address, std::size_t count) {
        char text[16];
        std::snprintf(text, sizeof text, ":10%04X00", address);
        std::string line = text;
        for (std::size_t k = 0; k < count; ++k)
            line += "5A";
        const unsigned sum = 0x10 + (address >> 8) + (address & 0xFF) + 0x5A * unsigned(count);
        std::snprintf(text, sizeof text, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
        return line + text;
    };
    const std::string segment = ":020000040000FA\n";
    const auto image = [&segment](std::initializer_list<std::string> records) {
        std::string text = segment;
        for (const std::string &record : records)
            text += record + "\n";
        return text + ":00000001FF\n";
    };
    struct Case {
        const char *what;
        const char *kind;
        std::string image;
        std::string unsent; // the range of the data not sent; "" when all is sent
        bool wholly;        // none of the image's data is sent
    };
    const Case cases[] = {
        {"short, ending at the last byte sent", "download_hex_short",
         image({test::hexRecord(0, bytes(14)), test::hexRecord(0xFE8, bytes(16))}), "", false},
        {"short, a \":0E\" record ending at the last byte sent", "download_hex_short",
         image({test::hexRecord(0xFEA, bytes(14))}), "", false},
        {"short, one record across the limit", "download_hex_short",
         image({test::hexRecord(0, bytes(16)), test::hexRecord(0xFF0, bytes(16))}), "0x000FF8 to 0x000FFF", false},
        {"short, a \":0E\" record across the limit", "download_hex_short",
         image({test::hexRecord(0, bytes(16)), test::hexRecord(0xFF0, bytes(14))}), "0x000FF8 to 0x000FFD", false},
        {"short, starting at the first byte not sent", "download_hex_short",
         image({test::hexRecord(0xFF8, bytes(16))}), "0x000FF8 to 0x001007", true},
        {"short, all of it beyond, records out of order", "download_hex_short",
         image({test::hexRecord(0x1100, bytes(16)), test::hexRecord(0x1000, bytes(16))}), "0x001000 to 0x00110F", true},
        {"full, a record at its last start address", "download_hex", image({test::hexRecord(0x7D78, bytes(16))}), "",
         false},
        {"full, an over-long line ending at the last byte sent", "download_hex_prog",
         image({overLong(0x7D70, 0x7FF8 - 0x7D70)}), "", false},
        {"full, an over-long line across the limit", "download_hex_prog_write",
         image({test::hexRecord(0, bytes(16)), overLong(0x7D70, 0x8000 - 0x7D70)}), "0x007FF8 to 0x007FFF", false},
    };
    test::TemporaryFolder folder;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        folder.write("image.hex", c.image);
        const auto plan = planPackage(folder.write("update.v5b", std::string(c.kind) + ",image.hex,0\n"));
        ASSERT_TRUE(plan);
        const RecordPlan &record = plan->records.at(0);
        const std::string beyond = "beyond the " + std::to_string(record.checkedBytes) + " bytes a " + c.kind +
                                   " record sends";
        const std::string range = "bytes " + c.unsent;
        std::vector<std::string> problems, warnings, strict;
        if (c.wholly)
            problems = {"all of the image's data (" + range + ") lies " + beyond + ": none of it would be written"};
        else if (!c.unsent.empty()) {
            warnings = {range + " of " + record.image + " lie " + beyond + ": they are not written (--strict refuses it)"};
            strict = {"has data " + beyond + ": " + range};
        }
        EXPECT_EQ(record.problems, problems);
        EXPECT_EQ(record.warnings, warnings);
        EXPECT_EQ(record.strictRefusals, strict);
    }
}

// Erases clear whole sectors and blocks. A record that writes where its own
// erases do not reach is warned about (and refused by --strict); one whose
// erases clear what an earlier record leaves in the flash is refused, for the
// run could not end with that image. Images that only touch are no overlap.
TEST(PackagePlan, ErasesAreCheckedAgainstWhatTheRecordsWrite)
{
    struct Expected {
        std::string problem; // fragments of the record's one problem and one warning; "" for none
        std::string warning;
        bool strict = false; // --strict refuses it
        std::optional<std::size_t> overwrittenBy = {};
    };
    struct Case {
        const char *what;
        const char *package;
        std::vector<Expected> records;
    };
    const std::string unerased = " lie in a sector the record does not erase";
    const std::string wiped = "which no later record writes again: that image would be lost";
    const Case cases[] = {
        {"4 KiB inside a sector", "download,4k.bin,&h800\n", {{"", "its bytes 0x001000 to 0x0017FF" + unerased, true}}},
        {"4 KiB at a sector", "download,4k.bin,&h1000\n", {{}}},
        {"a block and sectors from inside a sector", "download,40000.bin,&h1800\n",
         {{"", "its bytes 0x008000 to 0x008FFF and 0x00B000 to 0x00B43F" + unerased, true}}},
        {"back to back in one sector", "download,3000.bin,&h10000\ndownload,3000.bin,&h10BB8\n",
         {{}, {"its erases clear bytes 0x010000 to 0x010BB7 of record 1 (", "its bytes 0x011000 to 0x01176F" + unerased, true}}},
        {"back to back at a sector's edge", "download,4k.bin,&h10000\ndownload,4k.bin,&h11000\n", {{}, {}}},
        {"an image written over whole", "download,3000.bin,&h10000\ndownload,4k.bin,&h10000\n",
         {{"", "", false, 2}, {"", "overlaps record 1's (0x010000 to 0x010BB7)"}}},
        {"an image written over in part", "download,3000.bin,&h10000\ndownload,100.bin,&h10000\n",
         {{"", "", false, 2}, {"clear bytes 0x010068 to 0x010BB7 of record 1 (", "overlaps record 1's"}}},
        {"a plain image in a hex image's last sector", "download_hex,full.hex,0\ndownload,8.bin,&hFFFF8\n",
         {{"", "the record checksum is wrong", true}, {"clear bytes 0x0FF000 to 0x0FFFF7 of record 1 (", ""}}},
        {"each wipe named by the first record that makes it",
         "download,3000.bin,&h10000\ndownload,8.bin,&h10BB8\ndownload,8.bin,&h10BC0\n",
         {{}, {"clear bytes 0x010000 to 0x010BB7 of record 1 (", ""}, {"clear bytes 0x010BB8 to 0x010BBF of record 2 (", ""}}},
    };
    test::TemporaryFolder folder;
    for (const auto &[name, bytes] : {std::pair{"4k.bin", 4096}, {"40000.bin", 40000}, {"3000.bin", 3000},
                                      {"100.bin", 100}, {"8.bin", 8}})
        folder.write(name, std::string(std::size_t(bytes), '\x3C'));
    folder.write("full.hex", test::hexImage(0x7FF8, 1));
    const auto oneLike = [](const std::vector<std::string> &texts, const std::string &fragment) {
        return fragment.empty() ? texts.empty() : texts.size() == 1 && texts[0].find(fragment) != std::string::npos;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto plan = planPackage(folder.write("update.v5b", c.package));
        ASSERT_TRUE(plan);
        ASSERT_EQ(plan->records.size(), c.records.size());
        for (std::size_t k = 0; k < c.records.size(); ++k) {
            SCOPED_TRACE("record " + std::to_string(k + 1));
            const RecordPlan &record = plan->records[k];
            const Expected &expected = c.records[k];
            ASSERT_TRUE(oneLike(record.problems, expected.problem)) << testing::PrintToString(record.problems);
            if (!expected.problem.empty()) {
                EXPECT_NE(record.problems[0].find(wiped), std::string::npos) << record.problems[0];
            }
            EXPECT_TRUE(oneLike(record.warnings, expected.warning)) << testing::PrintToString(record.warnings);
            EXPECT_EQ(record.strictRefusals.size(), expected.strict ? 1u : 0u);
            EXPECT_EQ(overwrittenBy(*plan, record), expected.overwrittenBy);
        }
    }
}

// A package that writes one image again and again names a few overlaps and
// counts the rest: its warnings stay few, whatever its size.
TEST(PackagePlan, OverlapsAreNamedBoundedly)
{
    test::TemporaryFolder folder;
    folder.write("a.bin", std::string(100, 'a'));
    std::string text;
    for (int k = 0; k < 2000; ++k)
        text += "download,a.bin,&h10000\n";
    const auto plan = planPackage(folder.write("update.v5b", text));
    ASSERT_TRUE(plan);
    std::size_t warnings = plan->package.warnings.size();
    for (const RecordPlan &record : plan->records)
        warnings += record.warnings.size();
    EXPECT_EQ(warnings, 6u);
    EXPECT_EQ(plan->package.warnings.back(), "1994 more records overwrite part of an earlier record's image");
}

// Read-only: a verify sends the sum request and polls, nothing else. A
// difference is certain; a unit that never tells its sum is silent, not
// different (a run of verifies stops at it).
TEST(PackagePlan, VerifySendsNoEraseAndNoWrite)
{
    test::TemporaryFolder folder;
    folder.write("a.bin", std::string(3000, 'a'));
    const auto plan = planPackage(folder.write("update.v5b", "download,a.bin,&h10000\n"));
    ASSERT_TRUE(plan);
    struct Case {
        const char *what;
        std::function<void(sim::SimulatedUnit &)> arrange;
        std::optional<ErrorKind> kind;
        const char *text;
    };
    const Case cases[] = {
        {"an erased unit", {}, ErrorKind::WrongAnswer, "differs from the image's"},
        {"a unit that never tells its sum", [](sim::SimulatedUnit &unit) { unit.setChecksumNeverReady(true); },
         ErrorKind::NoAnswer, "never reported its checksum"},
        {"a unit holding the image",
         [](sim::SimulatedUnit &unit) { std::fill_n(unit.flash().begin() + 0x10000, 3000, std::uint8_t{'a'}); },
         std::nullopt, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        test::UnitFixture f(KdmupdateIdentities);
        if (c.arrange)
            c.arrange(f.unit());
        const std::vector<std::uint8_t> before(f.unit().flash().begin(), f.unit().flash().end());
        const auto outcome = verifyRecord(f.link, f.host, plan->records[0], f.checksumWait());
        ASSERT_EQ(failureOf(outcome), c.kind);
        if (c.kind) {
            EXPECT_NE(outcome.error().text.find(c.text), std::string::npos) << outcome.error().text;
        }
        for (const CommandBytes8 &command : test::splitWire(f.transport.trace()).commands)
            EXPECT_TRUE(command[0] == code(Command::FlashChecksum) || command[0] == code(Command::StatusPoll))
                << int(command[0]);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), f.unit().flash().begin()));
    }
}

} // namespace
} // namespace kdm::operations
