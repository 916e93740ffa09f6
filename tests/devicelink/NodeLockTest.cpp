#include "devicelink/NodeLock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <sys/wait.h>
#include <unistd.h>

namespace kdm {
namespace {

using Mode = NodeLock::Mode;

// The system's lock table as /proc/locks gives it; the node is 00:05:1039.
constexpr std::string_view Locks = "1: POSIX  ADVISORY  WRITE 700 00:05:1039 0 EOF\n"
                                   "2: FLOCK  ADVISORY  READ  800 00:05:1039 0 EOF\n"
                                   "3: FLOCK  ADVISORY  READ  100 00:05:1039 0 EOF\n"
                                   "4: FLOCK  ADVISORY  WRITE 900 00:05:2000 0 EOF\n"
                                   "5: FLOCK  ADVISORY  WRITE 901 00:06:1039 0 EOF\n"
                                   "5: -> FLOCK  ADVISORY  WRITE 902 00:05:1039 0 EOF\n";

TEST(FlockHolder, FindsTheProcessWhoseLockConflicts)
{
    struct Case {
        std::string_view locks;
        unsigned major, minor;
        std::uint64_t inode;
        int self;
        Mode mode;
        int holder;
    };
    const Case cases[] = {
        // shared holders keep out only an exclusive lock; POSIX locks, waiting
        // requests and other files are passed over
        {Locks, 0, 5, 1039, 100, Mode::Exclusive, 800},
        {Locks, 0, 5, 1039, 100, Mode::Shared, 0},
        {Locks, 0, 5, 1039, 800, Mode::Exclusive, 100}, // our own lock is not another's
        {Locks, 0, 5, 2000, 100, Mode::Shared, 900},
        {Locks, 0, 6, 1039, 100, Mode::Shared, 901},
        // an exclusive holder is named before shared ones; device numbers are hexadecimal
        {"1: FLOCK  ADVISORY  READ  10 fd:1a:77 0 EOF\n2: FLOCK  ADVISORY  WRITE 20 fd:1a:77 0 EOF", 0xfd, 0x1a, 77, 1,
         Mode::Exclusive, 20},
        // lines that cannot be read are no holders
        {"1: FLOCK ADVISORY WRITE x 00:05:1039 0 EOF\n2: FLOCK ADVISORY WRITE 5 00:05 0 EOF\n\n", 0, 5, 1039, 1,
         Mode::Shared, 0},
        {"", 0, 5, 1039, 1, Mode::Exclusive, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(flockHolder(c.locks, c.major, c.minor, c.inode, c.self, c.mode), c.holder)
            << c.locks << " self " << c.self;
}

struct LockedFile : testing::Test {
    LockedFile()
    {
        path = std::filesystem::temp_directory_path() / ("kdm-nodelock-" + std::to_string(::getpid()));
        std::ofstream(path).put('\0');
    }
    ~LockedFile() override { std::filesystem::remove(path); }
    std::filesystem::path path;
};

// Two programs: the lock is the node's, so a lock taken through one open
// keeps out every other, whoever opened it.
TEST_F(LockedFile, AnExclusiveHolderKeepsOutExchangesAndIsNamed)
{
    int ready[2];
    int done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(done[1]); // so that the parent closing its end is seen
        NodeLock held(path.string());
        char byte = held.take(Mode::Exclusive) ? '1' : '0';
        [[maybe_unused]] const ssize_t written = ::write(ready[1], &byte, 1);
        [[maybe_unused]] const ssize_t read = ::read(done[0], &byte, 1); // until the parent is done
        ::_exit(0);
    }
    ::close(done[0]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, '1');

    NodeLock mine(path.string());
    EXPECT_FALSE(mine.take(Mode::Shared));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(mine.take(Mode::Exclusive, std::chrono::milliseconds(50)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    EXPECT_EQ(mine.holder(Mode::Shared), child); // from /proc/locks

    ::close(done[1]); // the other program ends and lets go
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(mine.take(Mode::Exclusive));
    mine.release();
}

TEST_F(LockedFile, SharedLocksKeepOutOnlyAnExclusiveOne)
{
    NodeLock first(path.string());
    NodeLock second(path.string());
    NodeLock holder(path.string());
    EXPECT_TRUE(first.take(Mode::Shared));
    EXPECT_TRUE(second.take(Mode::Shared));
    EXPECT_FALSE(holder.take(Mode::Exclusive));
    first.release();
    EXPECT_FALSE(holder.take(Mode::Exclusive));
    second.release();
    EXPECT_TRUE(holder.take(Mode::Exclusive));
    EXPECT_FALSE(first.take(Mode::Shared));
    // Held within this process: no other program holds it, and none is named.
    EXPECT_EQ(first.holder(Mode::Shared), 0);
    EXPECT_EQ(first.holder(Mode::Exclusive), 0);
}

// A node that cannot be opened for locking cannot be shared: nobody keeps it.
TEST(NodeLock, ANodeThatCannotBeOpenedCountsAsFree)
{
    NodeLock lock("/nonexistent/hidraw9");
    EXPECT_TRUE(lock.take(Mode::Exclusive));
    EXPECT_EQ(lock.holder(Mode::Exclusive), 0);
}

} // namespace
} // namespace kdm
