/*
 * Walks a plan's records in order, skipping unknown kinds and reporting overwritten ones without
 * asking the unit. The rest are compared through verifyRecord, and every result is handed to
 * `each`.
 */
#include "PackageVerify.h"

#include <string>

namespace kdm::operations {

using sequence::ErrorKind;

sequence::Outcome<sequence::Done> verifyPlan(DeviceLink &link, sequence::SequenceHost &host,
                                             const PackagePlan &plan,
                                             const std::function<void(const RecordComparison &)> &each)
{
    sequence::Outcome<sequence::Done> outcome = sequence::Done{};
    for (const RecordPlan &record : plan.records) {
        if (!record.known)
            continue;
        if (const std::optional<std::size_t> later = overwrittenBy(plan, record)) {
            each({record, later, std::nullopt});
            continue;
        }
        if (host.cancelled())
            return sequence::failure(ErrorKind::Interrupted, "stopped before record " + std::to_string(record.number));
        const sequence::Outcome<sequence::Done> compared = verifyRecord(link, host, record);
        each({record, std::nullopt, compared});
        // Only the first failure becomes the outcome; later records are still compared and
        // reported.
        if (!compared && outcome)
            outcome = compared;
        // A silent or held unit will not answer later records either, so the walk stops here.
        if (compared.failedWith(ErrorKind::NoAnswer) || compared.failedWith(ErrorKind::HeldElsewhere))
            break;
    }
    return outcome;
}

} // namespace kdm::operations
