/*
 * Checks bitmapHeader, WriteBitmapFile and withBitmapExtension against files in temporary folders.
 * The header is read back field by field as little-endian integers, and written files are compared
 * byte for byte with the header followed by the frame buffer. The failure cases are a missing
 * folder, a folder in the target's place, a mismatched buffer and, off Windows, a file size limit.
 * Each must give the expected error kind and text and leave the earlier file and the folder's
 * listing unchanged.
 */
#include "operations/BitmapFile.h"
#include "devicelink/SystemReason.h"

#include "support/OutcomeMatchers.h"
#include "support/UnitFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <iterator>
#include <vector>
#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace kdm::operations {
namespace {

using sequence::ErrorKind;
using test::failureOf;

namespace fs = std::filesystem;

std::vector<std::uint8_t> fileBytes(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeText(const fs::path &file, const std::string &text)
{
    std::ofstream(file, std::ios::binary) << text;
}

// Reads a little-endian field of 2 or 4 bytes. Four-byte fields are sign-extended through int32_t,
// so a negative height such as -480 reads back as written.
std::int64_t field(const std::vector<std::uint8_t> &bytes, std::size_t offset, int size)
{
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i)
        value |= std::uint32_t(bytes[offset + std::size_t(i)]) << (8 * i);
    return size == 4 ? std::int64_t(std::int32_t(value)) : std::int64_t(value);
}

std::vector<fs::path> folderContents(const fs::path &folder)
{
    std::vector<fs::path> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename());
    return names;
}

// A 12 x 3 frame whose every byte differs from its neighbours'.
std::vector<std::uint8_t> smallFrame()
{
    // 12 pixels of 3 bytes make a 36-byte row, a multiple of 4, so no row padding is needed and
    // the file is 54 + 108 = 162 bytes.
    std::vector<std::uint8_t> frame(12 * 3 * 3);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<std::uint8_t>(i * 5 + 1);
    return frame;
}

TEST(BitmapFile, HeaderFields)
{
    struct Field {
        std::size_t offset;
        int size;
        std::int64_t value;
    };
    const auto header = bitmapHeader(640, 480);
    const std::vector<std::uint8_t> bytes(header.begin(), header.end());
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    // The file size 921654 is 54 + 640 x 480 x 3, and pixel data starts at 54 = 14-byte file
    // header + 40-byte info header. Height -480 marks rows stored top-down. The rest give 1 plane,
    // 24 bits, no compression, and 3780 pixels per metre, about 96 dpi.
    for (const Field &f : {Field{2, 4, 921654}, Field{6, 2, 0}, Field{8, 2, 0}, Field{10, 4, 54}, Field{14, 4, 40},
                           Field{18, 4, 640}, Field{22, 4, -480}, Field{26, 2, 1}, Field{28, 2, 24}, Field{30, 4, 0},
                           Field{34, 4, 0}, Field{38, 4, 3780}, Field{42, 4, 3780}, Field{46, 4, 0}, Field{50, 4, 0}})
        EXPECT_EQ(field(bytes, f.offset, f.size), f.value) << "offset " << f.offset;
}

// The window's test reads such a file back with an independent reader.
TEST(BitmapFile, WritesHeadersAndFrameBufferByteForByte)
{
    test::TemporaryFolder folder;
    const fs::path file = folder / "frame.bmp";
    const std::vector<std::uint8_t> frame = smallFrame();

    ASSERT_EQ(failureOf(WriteBitmapFile(file, 12, 3, frame)), std::nullopt);

    const std::vector<std::uint8_t> bytes = fileBytes(file);
    ASSERT_EQ(bytes.size(), 54u + frame.size());
    const auto header = bitmapHeader(12, 3);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));
    // The size field must match the actual file length, 162 here.
    EXPECT_EQ(field(bytes, 2, 4), std::int64_t(bytes.size()));
    EXPECT_EQ(field(bytes, 22, 4), -3);
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), bytes.begin() + 54));
    // Only frame.bmp remains; nothing the write made beside it is left over.
    EXPECT_EQ(folderContents(file.parent_path()), std::vector<fs::path>{"frame.bmp"}); // nothing left beside it

}

TEST(BitmapFile, ReplacesAnEarlierFileCompletely)
{
    test::TemporaryFolder folder;
    const fs::path file = folder / "frame.bmp";
    // An earlier file of 5000 bytes, longer than the new one, so any leftover tail would show in
    // the size.
    writeText(file, std::string(5000, 'x'));

    ASSERT_EQ(failureOf(WriteBitmapFile(file, 12, 3, smallFrame())), std::nullopt);
    EXPECT_EQ(fs::file_size(file), 54u + smallFrame().size());
}

// The new file is made beside the old one under a name nobody uses: files that
// already have such names are somebody else's, and are neither opened nor
// truncated.
TEST(BitmapFile, FilesBesideItAreNotTouched)
{
    test::TemporaryFolder folder;
    const fs::path file = folder / "frame.bmp";
    // Two files with the .partN form sit beside the target. The write must pick another name and
    // leave both byte for byte as they were.
    writeText(folder / "frame.bmp.part0", "somebody's notes");
    writeText(folder / "frame.bmp.part1", "more notes");

    ASSERT_EQ(failureOf(WriteBitmapFile(file, 12, 3, smallFrame())), std::nullopt);
    EXPECT_EQ(fs::file_size(file), 54u + smallFrame().size());
    const std::vector<std::uint8_t> first = fileBytes(folder / "frame.bmp.part0");
    EXPECT_EQ(std::string(first.begin(), first.end()), "somebody's notes");
    const std::vector<std::uint8_t> second = fileBytes(folder / "frame.bmp.part1");
    EXPECT_EQ(std::string(second.begin(), second.end()), "more notes");
    std::vector<fs::path> names = folderContents(folder.path());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<fs::path>{"frame.bmp", "frame.bmp.part0", "frame.bmp.part1"}));
}

TEST(BitmapFile, FailedWritesLeaveNoFileBehindAndTheEarlierFileIntact)
{
    test::TemporaryFolder folder;
    const fs::path root = folder.path();
    const fs::path existing = root / "kept.bmp";
    writeText(existing, "earlier picture");

    // Each failure names what failed, with the system's reason.
    const auto expectFailure = [](const sequence::Outcome<sequence::Done> &outcome, ErrorKind kind,
                                  const std::string &says) {
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().kind, kind);
        EXPECT_NE(outcome.error().text.find(says), std::string::npos) << outcome.error().text;
    };
    // No such folder: nothing can be created.
    expectFailure(WriteBitmapFile(root / "missing" / "x.bmp", 12, 3, smallFrame()), ErrorKind::FileError,
                  "cannot create " + (root / "missing" / "x.bmp").string() + ": " +
                      systemReason(ENOENT));

    // The target is a folder: the finished file cannot take its place.
    fs::create_directory(root / "taken.bmp");
    // A folder stands where the file should go, so replacing it fails and the folder stays.
    expectFailure(WriteBitmapFile(root / "taken.bmp", 12, 3, smallFrame()), ErrorKind::FileError, "cannot replace");
    EXPECT_TRUE(fs::is_directory(root / "taken.bmp"));

    // A buffer that does not match the size is not written at all.
    expectFailure(WriteBitmapFile(existing, 16, 3, smallFrame()), ErrorKind::Refused, "width x height");

    // The disk fills up in the middle of the pixel data: files may not grow past 1000 bytes.
    // Windows has no limit on the size of a process's files: nothing there
    // stands in for this part; the failures above run there too.
#ifndef _WIN32
    {
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // SIGXFSZ is ignored so that passing the limit makes the write fail with an error instead
        // of ending the test process. The limit and the handler are both restored before the
        // assertion, which may return early.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        limited.rlim_cur = 1000;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        // 64 x 64 x 3 = 12288 bytes of pixels pass the 1000-byte limit midway.
        const std::vector<std::uint8_t> large(64 * 64 * 3, 0x77);
        const sequence::Outcome<sequence::Done> outcome = WriteBitmapFile(existing, 64, 64, large);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
        expectFailure(outcome, ErrorKind::FileError, "cannot write " + existing.string() + ": File too large");
    }
#endif

    // After every failure the earlier file keeps its text. Only kept.bmp and the taken.bmp folder
    // remain, so no temporary file is left behind.
    std::ifstream kept(existing);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "earlier picture");
    std::vector<fs::path> left = folderContents(root);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<fs::path>{"kept.bmp", "taken.bmp"}));
}

TEST(BitmapFile, ExtensionIsForcedOnTheFileNameOnly)
{
    struct Case {
        const char *chosen;
        const char *saved;
    };
    for (const Case &c : {
             // Only the last extension of the file name is replaced, whatever its case, including
             // an empty one after a trailing dot. Dots in folder names are left alone, so
             // picture.tar.gz becomes picture.tar.bmp.
             Case{"/home/u/picture", "/home/u/picture.bmp"},
             Case{"/home/u/picture.bmp", "/home/u/picture.bmp"},
             Case{"/home/u/picture.BMP", "/home/u/picture.bmp"},
             Case{"/home/u/picture.jpg", "/home/u/picture.bmp"},
             Case{"/home/u/picture.tar.gz", "/home/u/picture.tar.bmp"},
             Case{"/home/u/picture.", "/home/u/picture.bmp"},
             Case{"/home/u/my.pictures/shot", "/home/u/my.pictures/shot.bmp"},
             Case{"/a.b/c.d/shot", "/a.b/c.d/shot.bmp"},
             Case{"shot", "shot.bmp"},
         })
        EXPECT_EQ(withBitmapExtension(c.chosen), fs::path(c.saved)) << c.chosen;
}

} // namespace
} // namespace kdm::operations
