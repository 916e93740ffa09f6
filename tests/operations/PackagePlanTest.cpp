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
    folder.write("big.bin", std::string(flash::MaxImageBytes + 8, 'b'));
    // The test images carry 00 where a record's checksum goes: both data lines are wrong.
    folder.write("bad.hex", test::hexImage(0x20, 1));
    const auto plan = planPackage(folder.write("update.v5b", "download,a.bin,&h10000\n"
                                                             "download,a.bin,&h10800\n"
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
    EXPECT_TRUE(r[5].wrongLineChecksums);
    EXPECT_NE(r[5].warnings[0].find("wrong on lines 2, 3 of"), std::string::npos) << r[5].warnings[0];
    EXPECT_TRUE(plan->refused());
    EXPECT_TRUE(plan->warned());

    // --truncate takes the first MiB of the large image instead of refusing it.
    const auto truncated = planPackage(folder / "update.v5b", {true, {}});
    ASSERT_TRUE(truncated);
    EXPECT_TRUE(truncated->records[3].problems.empty());
    EXPECT_EQ(truncated->records[3].checkedBytes, flash::MaxImageBytes);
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

// Read-only: a verify sends the sum request and polls, nothing else, and a
// difference is certain.
TEST(PackagePlan, VerifySendsNoEraseAndNoWrite)
{
    test::TemporaryFolder folder;
    folder.write("a.bin", std::string(3000, 'a'));
    const auto plan = planPackage(folder.write("update.v5b", "download,a.bin,&h10000\n"));
    ASSERT_TRUE(plan);
    test::UnitFixture f(KdmupdateIdentities);
    const auto outcome = verifyRecord(f.link, f.host, plan->records[0], f.checksumWait());
    ASSERT_EQ(failureOf(outcome), ErrorKind::WrongAnswer); // an erased unit
    EXPECT_NE(outcome.error().text.find("differs from the image's"), std::string::npos);
    for (const CommandBytes8 &command : test::splitWire(f.transport.trace()).commands)
        EXPECT_TRUE(command[0] == code(Command::FlashChecksum) || command[0] == code(Command::StatusPoll))
            << int(command[0]);
    EXPECT_TRUE(std::all_of(f.unit().flash().begin(), f.unit().flash().end(), [](std::uint8_t b) { return b == 0xFF; }));
}

} // namespace
} // namespace kdm::operations
