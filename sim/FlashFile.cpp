#include "FlashFile.h"

#include <algorithm>

namespace kdm::sim {

// A file made just now holds an erased part.
void FlashFile::mapped(void *view, std::size_t size, bool created)
{
    m_bytes = static_cast<std::uint8_t *>(view);
    m_size = size;
    if (created)
        std::fill_n(m_bytes, size, std::uint8_t{0xFF});
}

} // namespace kdm::sim
