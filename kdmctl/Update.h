// What update and update --watch share: the plan read once before any unit
// is touched, and the run of it on one unit.
#pragma once

#include "Commands.h"
#include "Json.h"
#include "UnitRunner.h"

#include "operations/PackagePlan.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace kdmctl {

// A plan read once before any unit is touched: every unit of a run, and of a
// watch, sends its bytes.
struct SharedPlan {
    std::shared_ptr<const kdm::operations::PackagePlan> plan;
    std::string digest;
};

// Everything update checks before a unit is touched, into `planned`; the
// refusal's end when it refuses.
std::optional<ExitCode> refuseBeforeUnits(Context &context, const std::filesystem::path &package, Json &document,
                                          SharedPlan &planned);

// Runs the package on one unit whose presence it checks first. The
// microcontroller write is sent with --mcu-write, asked for when `interactive`.
Finished updateUnit(Context &context, const kdm::operations::PackagePlan &plan, bool interactive,
                    kdm::DeviceLink &link, kdm::sequence::DirectHost &host, Console::Unit &output,
                    UnitResult &result);

// update --watch: a station's run, until interrupted.
ExitCode watchUpdate(Context &context);

} // namespace kdmctl
