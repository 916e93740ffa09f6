// Comparing a unit's flash with a package's plan, record by record, read-only:
// what kdmctl verify runs, and what a window could run as well.
#pragma once

#include "PackagePlan.h"

#include "devicelink/DeviceLink.h"
#include "sequence/Outcome.h"
#include "sequence/SequenceHost.h"

#include <cstddef>
#include <functional>
#include <optional>

namespace kdm::operations {

// One record's comparison. A record a later one writes over is not compared:
// after the package the unit holds that one's bytes there.
struct RecordComparison {
    const RecordPlan &record;
    std::optional<std::size_t> overwrittenBy;                   // set: not compared
    std::optional<sequence::Outcome<sequence::Done>> compared; // set: compared, with verifyRecord's outcome
};

// Compares every record of a known kind with the unit, in order, telling
// `each` of every one. Ends with the first difference or failure (the rest
// are still compared), Interrupted when the host is asked to stop before a
// record, and at the first record the unit does not answer or another program
// kept from it: a unit that does not answer one record answers none.
[[nodiscard]] sequence::Outcome<sequence::Done>
verifyPlan(DeviceLink &link, sequence::SequenceHost &host, const PackagePlan &plan,
           const std::function<void(const RecordComparison &)> &each);

} // namespace kdm::operations
