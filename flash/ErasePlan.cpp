/*
 * Works out which erases make room for an image and which range each erase clears.
 */
#include "ErasePlan.h"

#include "protocol/UnitProtocol.h"

namespace kdm::flash {

using protocol::BlockBytes;
using protocol::SectorBytes;

ErasedRange erasedRange(const Erase &erase)
{
    const std::uint32_t size = erase.kind == Erase::Kind::Block ? BlockBytes : SectorBytes;
    // Rounds down to the erase's own boundary: a sector erase at 0x9123 clears [0x9000, 0xA000).
    const std::uint32_t start = erase.address & ~(size - 1);
    return {start, start + size};
}

std::vector<Erase> erasePlan(std::uint32_t address, std::uint32_t roundedLength)
{
    if (roundedLength == 0)
        return {};
    // Subtracting 1 keeps the last 32 KB for sectors: 65536 bytes gives 1 block and 8 sectors,
    // while 70000 gives 2 blocks and then 2 sectors for the remaining 4464 bytes.
    const std::uint32_t blocks = (roundedLength - 1) / BlockBytes;
    const std::uint32_t rest = roundedLength - blocks * BlockBytes; // 1 to 32768
    const std::uint32_t sectors = (rest + SectorBytes - 1) / SectorBytes;

    std::vector<Erase> plan;
    plan.reserve(blocks + sectors);
    for (std::uint32_t i = 0; i < blocks; ++i, address += BlockBytes)
        plan.push_back({Erase::Kind::Block, address});
    for (std::uint32_t i = 0; i < sectors; ++i, address += SectorBytes)
        plan.push_back({Erase::Kind::Sector, address});
    return plan;
}

} // namespace kdm::flash
