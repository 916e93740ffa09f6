// A simulated unit's flash when no file holds it: memory that reads erased
// (0xFF) from the start. Where the system allows, every unit maps one erased
// image privately, so a page costs memory only once the unit writes to it,
// as a real unit's flash costs the host nothing.
#pragma once

#include "protocol/UnitProtocol.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kdm::sim {

class OwnFlash {
public:
    static constexpr std::size_t Size = protocol::FlashBytes;

    // Never fails: without a mapping the bytes are plain memory, erased.
    OwnFlash();
    ~OwnFlash();
    // The bytes may be a mapping that only this owner unmaps.
    OwnFlash(const OwnFlash &) = delete;
    OwnFlash &operator=(const OwnFlash &) = delete;

    std::span<std::uint8_t, Size> bytes() { return std::span<std::uint8_t, Size>(m_bytes, Size); }

private:
    std::vector<std::uint8_t> m_plain; // empty while the bytes are mapped
    std::uint8_t *m_bytes = nullptr;
};

} // namespace kdm::sim
