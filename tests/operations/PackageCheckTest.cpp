// An update package checked before anything is sent: what runs nothing is
// named, every image is read once, and a file far larger than any package or
// image is refused unread, whatever it holds.
#include "operations/PackageCheck.h"

#include "support/HexImages.h"
#include "support/OutcomeMatchers.h"
#include "support/UnitFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kdm::operations {
namespace {

namespace fs = std::filesystem;
using sequence::ErrorKind;
using test::failureOf;

TEST(PackageCheck, NamesWhatRunsNothingAndCountsWhatRuns)
{
    test::TemporaryFolder folder;
    folder.write("a.bin", std::string(100, 'a'));
    const auto checked = checkPackage(folder.write(
        "update.v5b", "firmware,a.bin,0\ndownload,a.bin,&h10000\nupload,a.bin,0\ndownload,a.bin,&h20000\ndownload,a.bin\n"));
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->knownRecords, 2u);
    EXPECT_EQ(checked->records.size(), 4u);
    EXPECT_EQ(checked->warnings,
              (std::vector<std::string>{"record 1 is of no known kind (\"firmware\") and does nothing",
                                        "record 3 is of no known kind (\"upload\") and does nothing",
                                        "the last 2 fields (\"download\", \"a.bin\") make no whole record and do nothing"}));
}

// Random bytes name hundreds of kinds: a few are named, the rest counted,
// each shown short and without control characters.
TEST(PackageCheck, WarningsStayShortWhateverThePackageHolds)
{
    test::TemporaryFolder folder;
    std::string text;
    for (int k = 0; k < 40; ++k)
        text += std::string(200, static_cast<char>('A' + k % 26)) + "\x01\x1b[2J,x,0\n";
    const auto checked = checkPackage(folder.write("update.v5b", text));
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->knownRecords, 0u);
    ASSERT_EQ(checked->warnings.size(), 6u);
    EXPECT_EQ(checked->warnings.back(), "35 more records are of no known kind and do nothing");
    for (const std::string &warning : checked->warnings) {
        EXPECT_LT(warning.size(), 120u) << warning;
        EXPECT_EQ(warning.find_first_of("\x01\x1b"), std::string::npos) << warning;
    }
}

// Files far larger than any package or image are refused at once: nothing of
// them is read into memory.
TEST(PackageCheck, FilesFarLargerThanAnyPackageOrImageAreRefusedUnread)
{
    test::TemporaryFolder folder;
    const auto sparse = [&folder](const std::string &name, std::uintmax_t size) {
        const fs::path path = folder.write(name, "download,x,0\n");
        fs::resize_file(path, size);
        return path;
    };
    const auto big = checkPackage(sparse("huge.v5b", 200u * 1024 * 1024));
    ASSERT_EQ(failureOf(big), ErrorKind::Refused);
    EXPECT_NE(big.error().text.find("far more than any update package"), std::string::npos) << big.error().text;

    sparse("huge.hex", 200u * 1024 * 1024);
    const auto hex = checkPackage(folder.write("hex.v5b", "download_hex,huge.hex,0\n"));
    ASSERT_EQ(failureOf(hex), ErrorKind::Refused);
    EXPECT_NE(hex.error().text.find("more than any hex-record image"), std::string::npos) << hex.error().text;
}

// The limit is the largest package read: one byte more is refused.
TEST(PackageCheck, APackageOfTheLimitIsReadAndOneByteMoreIsNot)
{
    test::TemporaryFolder folder;
    folder.write("a.bin", std::string(100, 'a'));
    const std::string record = "download,a.bin,&h10000\n";
    for (const std::uintmax_t size : {flash::MaxPackageBytes, flash::MaxPackageBytes + 1}) {
        SCOPED_TRACE(size);
        // Blank lines separate nothing: one record, whatever the size.
        const auto checked = checkPackage(folder.write("update.v5b", record + std::string(size - record.size(), '\n')));
        if (size <= flash::MaxPackageBytes) {
            ASSERT_TRUE(checked) << checked.error().text;
            EXPECT_EQ(checked->knownRecords, 1u);
        } else {
            ASSERT_EQ(failureOf(checked), ErrorKind::Refused);
            EXPECT_NE(checked.error().text.find("far more than any update package"), std::string::npos);
        }
    }
}

// A stop asked for during the check ends it between two records: nothing is
// sent, for nothing can be before the check has ended.
TEST(PackageCheck, AStopEndsTheCheckBetweenTwoRecords)
{
    test::TemporaryFolder folder;
    folder.write("a.hex", test::hexImage(0x100, 1));
    std::string text;
    for (int k = 0; k < 100; ++k)
        text += "download_hex,a.hex,0\ndownload,missing" + std::to_string(k) + ".bin,0\n";
    int asked = 0;
    const auto checked = checkPackage(folder.write("update.v5b", text), {true, [&asked] { return ++asked > 1; }});
    EXPECT_EQ(failureOf(checked), ErrorKind::Interrupted);
    EXPECT_EQ(asked, 2);
}

} // namespace
} // namespace kdm::operations
