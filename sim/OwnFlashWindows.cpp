#include "OwnFlash.h"

namespace kdm::sim {

// Plain memory: a unit's flash is erased, and so resident, as a whole.
OwnFlash::OwnFlash() : m_plain(Size, 0xFF), m_bytes(m_plain.data()) {}

OwnFlash::~OwnFlash() = default;

} // namespace kdm::sim
