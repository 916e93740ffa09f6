// What every window and sequence of a program may use for the whole run: the
// device link, the main window's tick timer, the file dialogs, the guard of
// running sequences and the program's end. Made once by main() (or a test).
#pragma once

#include "FileDialogs.h"
#include "SequenceGuard.h"
#include "TickTimer.h"

#include "devicelink/DeviceLink.h"
#include "flash/FlashDownload.h"

#include <functional>

namespace kdm::ui {

struct ProgramServices {
    DeviceLink &link;
    TickTimer &ticks;
    FileDialogs &dialogs;
    SequenceGuard &guard;
    // Ends the program at once, without the tool windows' close handling.
    std::function<void()> endProgram;
    // Keeps the machine awake while a flash write runs (true) until its
    // verdict (false); empty where nothing needs to.
    std::function<void(bool)> keepAwake{};
    // How long a flash download waits for the unit's checksum, and by which
    // clock: the real one, unless a test runs the program on a simulated unit.
    flash::ChecksumWait checksumWait{};
};

} // namespace kdm::ui
