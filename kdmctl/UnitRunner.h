// Running a command's work on its units: several in parallel, each with a
// link of its own and a result of its own, summed up at the end; or the one
// unit a single-unit command works on.
#pragma once

#include "Commands.h"
#include "Json.h"
#include "Units.h"

#include "devicelink/DeviceLink.h"
#include "sequence/DirectHost.h"
#include "sequence/Outcome.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kdmctl {

using Finished = kdm::sequence::Outcome<kdm::sequence::Done>;

struct UnitResult {
    std::string device;
    ExitCode code = ExitCode::Success;
    std::string message; // what went wrong, the unit named first
    std::string undone;  // what a done unit was left without, and how to send it
    Json details;

    // The unit's work ended with `outcome`.
    void take(const Finished &outcome, int heldBy);
};

// A host that shows the unit's texts and progress in the console and stops
// on an interrupt.
void connect(kdm::sequence::DirectHost &host, Console::Unit &unit);

// One unit's work, on its open link.
using UnitWork =
    std::function<Finished(kdm::DeviceLink &link, kdm::sequence::DirectHost &host, Console::Unit &output,
                           UnitResult &result)>;

// Runs `work` on a unit a search found, with a link of its own that takes
// the search's open, its texts and progress going to `output`. A unit that
// could not be opened is its own result.
UnitResult runUnit(Context &context, kdm::FoundUnit unit, std::span<const kdm::UsbIdentity> identities,
                   Console::Unit &output, const UnitWork &work);

// Runs `work` for every selected unit, each on a thread of its own, and
// collects their results.
std::vector<UnitResult> forEachUnit(Context &context, std::vector<kdm::FoundUnit> units,
                                    std::span<const kdm::UsbIdentity> identities, const UnitWork &work);

// Every unit's line and the document. `success` is what a unit that came
// through is told: a verify that matched proves no byte, and says only
// "consistent".
ExitCode summarise(Context &context, const std::vector<UnitResult> &results, Json document,
                   std::string_view success = resultName(ExitCode::Success));

// The unit a single-unit command works on, or the outcome that there is none.
struct OneUnit {
    std::unique_ptr<UnitLink> link;
    ExitCode failure = ExitCode::Success;
    std::string path;
};
OneUnit oneUnit(Context &context);

// A one-unit command's outcome: its message on standard error, its exit status.
ExitCode endOfOneUnit(Context &context, const OneUnit &unit, const Finished &outcome);

// The first of a command's steps that failed.
Finished firstFailure(std::initializer_list<const Finished *> steps);

} // namespace kdmctl
