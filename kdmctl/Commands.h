// kdmctl's commands, each on the window-free sequences the windows run, so
// that the same bytes reach the unit.
#pragma once

#include "CommandLine.h"
#include "Console.h"
#include "ExitCodes.h"

#include "devicelink/Transport.h"
#include "devicelink/UnitEvents.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace kdmctl {

struct Context {
    const Invocation &invocation;
    Console &console;
    kdm::Transport &transport;
    // Set by SIGINT or SIGTERM: sequences stop at their next safe point.
    const std::atomic<bool> &stop;
    // Keeps the machine awake while a flash write runs.
    std::function<void(bool)> keepAwake;
    // The units' arrivals from now on (update --watch); null, with why in
    // the argument, when the system cannot tell them.
    std::function<std::unique_ptr<kdm::UnitEvents>(std::string &error)> watchUnits;
};

// Runs the command; with --json, exactly one JSON document is written whatever
// ended it. A command kdmctl does not have is a usage error.
ExitCode runCommand(Context &context);

// The JSON document of a run that ended with `code` before or without a
// document of its own (a usage error): the command, the status, the error.
std::string failureDocument(const std::string &command, ExitCode code, const std::string &message);

// The commands, one each; the command table names them.
ExitCode listCommand(Context &context);
ExitCode updateCommand(Context &context); // update, and update --watch
ExitCode checkCommand(Context &context);
ExitCode verifyCommand(Context &context);
ExitCode downloadCommand(Context &context);
ExitCode captureCommand(Context &context);
ExitCode keyCommand(Context &context);
ExitCode timingCommand(Context &context);
ExitCode imageCommand(Context &context);

} // namespace kdmctl
