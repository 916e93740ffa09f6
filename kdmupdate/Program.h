// What kdmupdate's windows share for the whole run of the program: the shared
// services, and the download address and image buffer of the package runs.
// One instance, made by main().
#pragma once

#include "operations/UpdateRun.h"
#include "ui/ProgramServices.h"

namespace kdmupdate {

struct Program {
    kdm::ui::ProgramServices services;
    kdm::operations::UpdateState update{};
};

} // namespace kdmupdate
