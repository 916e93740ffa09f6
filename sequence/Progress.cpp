/*
 * Maps each step's done-of-total onto the share of the whole operation. A root covers 0 to 1, and
 * each nested ProgressSteps covers its parent step's slice of that range. All of them share the
 * root's highest value told, so the host never sees the share fall.
 */
#include "Progress.h"

#include "SequenceHost.h"

#include <algorithm>

namespace kdm::sequence {

ProgressSteps::ProgressSteps(SequenceHost &host, std::vector<Share> shares)
    : m_host(host), m_shares(std::move(shares)), m_from(0), m_to(1), m_told(std::make_shared<double>(0))
{
    m_totalWeight = weightBefore(m_shares.size());
}

ProgressSteps::ProgressSteps(ProgressSteps &parent, std::size_t index, std::vector<Share> shares)
    : ProgressSteps(parent.m_host, std::move(shares))
{
    const double span = parent.m_to - parent.m_from;
    // Example: parent weights {1, 3} over 0..1 put step 1 at 0.25..1; a parent whose weights sum
    // to zero gives its children an empty span.
    const double scale = parent.m_totalWeight > 0 ? span / parent.m_totalWeight : 0;
    m_from = parent.m_from + parent.weightBefore(index) * scale;
    m_to = m_from + parent.weightOf(index) * scale;
    m_told = parent.m_told;
}

double ProgressSteps::weightOf(std::size_t index) const
{
    return index < m_shares.size() ? std::max(0.0, m_shares[index].weight) : 0;
}

double ProgressSteps::weightBefore(std::size_t index) const
{
    double before = 0;
    for (std::size_t i = 0; i < index; ++i)
        before += weightOf(i);
    return before;
}

void ProgressSteps::report(std::size_t index, std::uint64_t done, std::uint64_t total)
{
    if (index >= m_shares.size())
        return;
    // A step with no total counts as finished, and done beyond total is held at 1.
    const double ofStep = total > 0 ? std::min(1.0, double(done) / double(total)) : 1.0;
    const double inHere =
        m_totalWeight > 0 ? (weightBefore(index) + weightOf(index) * ofStep) / m_totalWeight : 1.0;
    const double whole = std::clamp(m_from + (m_to - m_from) * inHere, 0.0, 1.0);
    *m_told = std::max(*m_told, whole);
    m_host.setProgress({m_shares[index].step, done, total, *m_told});
}

} // namespace kdm::sequence
