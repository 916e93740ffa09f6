// What kdmtool's windows share for the whole run of the program: the shared
// services, the flash address of the command-file download, the timing
// register block and the last captured frame. One instance, made by main()
// before Form1; each window and sequence is handed only the parts it uses.
#pragma once

#include "operations/FrameCapture.h"
#include "operations/TimingAdjustment.h"
#include "ui/ProgramServices.h"

#include <cstdint>

namespace kdmtool {

struct Program {
    kdm::ui::ProgramServices services;
    // Flash address of the next command-file download.
    std::int32_t DownloadAddress = 0;
    kdm::operations::TimingState timing{};
    kdm::operations::CaptureState capture{};
};

} // namespace kdmtool
