// kdmctl: the KDM-9 service tools' command line, for scripts, remote sessions
// and several units at once.
#include "CommandLine.h"
#include "Commands.h"
#include "Console.h"
#include "ExitCodes.h"
#include "Language.h"
#include "Platform.h"

#include "startup/SleepInhibitor.h"
#include "startup/UnitSystem.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char *argv[])
{
    kdmctl::platform::prepareConsole();
    kdmctl::useUserLanguage();
    const std::vector<std::string> arguments = kdmctl::platform::arguments(argc, argv);
    const kdmctl::ParsedCommandLine parsed = kdmctl::parseCommandLine(arguments);
    if (!parsed.invocation) {
        // The usage error always goes to the error stream, whatever the options.
        std::fprintf(stderr, "kdmctl: %s\nTry 'kdmctl --help'.\n", parsed.error.c_str());
        // --json asks for one document whatever ends the run, a usage error too.
        const auto optionsEnd = std::find(arguments.begin(), arguments.end(), "--");
        if (std::find(arguments.begin(), optionsEnd, "--json") != optionsEnd)
            std::printf("%s\n", kdmctl::failureDocument({}, kdmctl::ExitCode::Usage, parsed.error).c_str());
        return kdmctl::value(kdmctl::ExitCode::Usage);
    }
    const kdmctl::Invocation &invocation = *parsed.invocation;
    // --version and --help end here, before the simulator settings are read or any unit system is
    // made.
    if (invocation.options.version) {
        std::printf("%s\n", std::string(kdmctl::Version).c_str());
        return 0;
    }
    if (invocation.options.help) {
        const std::string text =
            invocation.command.empty() ? kdmctl::usage() : kdmctl::commandUsage(invocation.command);
        std::fputs(text.c_str(), stdout);
        return 0;
    }

    // A simulator setting that cannot be read is a usage error: nothing runs on a guess.
    if (const std::vector<std::string> errors = kdm::startup::simulatorSettingErrors(); !errors.empty()) {
        for (const std::string &error : errors)
            std::fprintf(stderr, "kdmctl: %s\n", error.c_str());
        if (invocation.options.json)
            std::printf("%s\n",
                        kdmctl::failureDocument(invocation.command, kdmctl::ExitCode::Usage, errors.front()).c_str());
        return kdmctl::value(kdmctl::ExitCode::Usage);
    }

    // Static, so the flag lasts the whole program, whenever the interrupt handler sets it.
    static std::atomic<bool> stopRequested{false};
    kdmctl::platform::stopOnInterrupt(stopRequested,
                                      "kdmctl: stopping at the next safe point: between two records, after the "
                                      "current image or line; a unit is never left inside a flash stream\n");
    // A watch shows each unit's milestones; other commands show every step.
    kdmctl::Console console(invocation.options.json, invocation.options.quiet,
                            invocation.options.watch ? kdmctl::Console::UnitLines::Milestones
                                                     : kdmctl::Console::UnitLines::Steps);
    kdm::startup::UnitSystem system;
    // Warnings from setting up the unit system go out as errors; later ones come through the
    // listener as warnings.
    for (const std::string &warning : system.warnings())
        console.error(warning);
    system.setWarningListener([&console](const std::string &warning) { console.warning(warning); });
    // The inhibitor lives until main returns, so its hook, handed to the commands, stays usable
    // throughout the run.
    kdm::startup::SleepInhibitor inhibitor("kdmctl");
    kdmctl::Context context{invocation, console, system.transport(), stopRequested, inhibitor.hook(),
                            [&system](std::string &error) { return system.watchUnits(error); }};
    return kdmctl::value(kdmctl::runCommand(context));
}
