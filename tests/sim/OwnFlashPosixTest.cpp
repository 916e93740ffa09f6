#include "sim/SimulatedUnit.h"
#include "support/FlashWire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace kdm::sim {
namespace {

// Pages of `bytes` that are this process's alone: present and not a page of
// a file (/proc/self/pagemap, bits 63 and 61). A page of the erased image
// that a unit only read is the image's; one the unit wrote to is its own.
// Nothing when the page map cannot be read.
std::optional<std::size_t> ownPages(std::span<const std::uint8_t> bytes)
{
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const int map = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (map < 0)
        return std::nullopt;
    const auto first = reinterpret_cast<std::uintptr_t>(bytes.data()) / page;
    const auto last = (reinterpret_cast<std::uintptr_t>(bytes.data()) + bytes.size() - 1) / page;
    std::size_t own = 0;
    for (std::uintptr_t index = first; index <= last; ++index) {
        std::uint64_t entry = 0;
        if (::pread(map, &entry, sizeof entry, static_cast<off_t>(index * sizeof entry)) != sizeof entry) {
            ::close(map);
            return std::nullopt;
        }
        const bool present = entry >> 63 & 1;
        const bool filePage = entry >> 61 & 1;
        if (present && !filePage)
            ++own;
    }
    ::close(map);
    return own;
}

// A unit's flash costs memory only where it was written: a fresh unit's read
// and erased flash is none of the process's, a written page is.
TEST(OwnFlash, OnlyWrittenPagesAreTheUnitsOwn)
{
    SimulatedUnit unit;
    ASSERT_TRUE(std::all_of(unit.flash().begin(), unit.flash().end(), [](std::uint8_t b) { return b == 0xFF; }));
    ASSERT_EQ(ownPages(unit.flash()), 0u) << "a fresh unit's flash is resident in its own pages";

    for (std::uint32_t block = 0; block < SimulatedUnit::FlashSize; block += SimulatedUnit::BlockSize) {
        CommandBytes8 erase = test::rangeReport(code(Command::BlockErase), block, 0);
        std::copy(protocol::EraseConfirmation.begin(), protocol::EraseConfirmation.end(), erase.begin() + 5);
        unit.receive(erase);
    }
    EXPECT_EQ(ownPages(unit.flash()), 0u) << "erasing erased flash wrote to it";

    unit.receive(test::rangeReport(code(Command::FlashWrite), 0x10000, 8));
    unit.receive({1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(ownPages(unit.flash()), 1u);
}

} // namespace
} // namespace kdm::sim
