/*
 * Counts running flash writes under the mutex: the first to begin takes the system's request, the
 * last to end drops it.
 */
#include "SleepInhibitor.h"

namespace kdm::startup {

SleepInhibitor::SleepInhibitor(std::string who, Diagnostics diagnostics)
    : m_who(std::move(who)), m_diagnostics(diagnostics ? std::move(diagnostics) : [](std::string_view) {})
{
}

SleepInhibitor::~SleepInhibitor() = default;

void SleepInhibitor::writing(bool on)
{
    std::lock_guard lock(m_mutex);
    if (on) {
        if (m_writes++ == 0)
            m_request = take(m_who, m_diagnostics);
        return;
    }
    // An end with no write counted is ignored; nothing is logged when no request was taken.
    if (m_writes > 0 && --m_writes == 0 && m_request) {
        m_request.reset();
        m_diagnostics("sleep inhibitor released");
    }
}

} // namespace kdm::startup
