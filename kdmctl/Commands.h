// kdmctl's commands, each on the window-free sequences the windows run, so
// that the same bytes reach the unit.
#pragma once

#include "CommandLine.h"
#include "Console.h"
#include "ExitCodes.h"

#include "devicelink/Transport.h"

#include <atomic>
#include <functional>

namespace kdmctl {

struct Context {
    const Invocation &invocation;
    Console &console;
    kdm::Transport &transport;
    // Set by SIGINT or SIGTERM: sequences stop at their next safe point.
    const std::atomic<bool> &stop;
    // Keeps the machine awake while a flash write runs.
    std::function<void(bool)> keepAwake;
};

ExitCode runCommand(Context &context);

} // namespace kdmctl
