// kdmctl: the KDM-9 service tools' command line, for scripts, remote sessions
// and several units at once.
#include "CommandLine.h"
#include "Commands.h"
#include "Console.h"
#include "ExitCodes.h"

#include "startup/SleepInhibitor.h"
#include "startup/UnitConnection.h"
#include "ui/Translation.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

std::atomic<bool> stopRequested{false};

extern "C" void onStopSignal(int)
{
    if (stopRequested.exchange(true))
        return;
    static const char note[] = "kdmctl: stopping at the next safe point: between two records, after the current "
                               "image or line; a unit is never left inside a flash stream\n";
    [[maybe_unused]] const ssize_t written = ::write(2, note, sizeof note - 1);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    // kdmctl's own messages are English, and so are the system's reasons in
    // them; the unit's texts it passes on follow the user's language.
    std::setlocale(LC_MESSAGES, "C");
    kdm::ui::useLanguage(kdm::ui::systemLanguage(), kdm::ui::QtTexts::English);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const kdmctl::ParsedCommandLine parsed = kdmctl::parseCommandLine(arguments);
    if (!parsed.invocation) {
        std::fprintf(stderr, "kdmctl: %s\nTry 'kdmctl --help'.\n", parsed.error.c_str());
        // --json asks for one document whatever ends the run, a usage error too.
        const auto optionsEnd = std::find(arguments.begin(), arguments.end(), "--");
        if (std::find(arguments.begin(), optionsEnd, "--json") != optionsEnd)
            std::printf("%s\n", kdmctl::failureDocument({}, kdmctl::ExitCode::Usage, parsed.error).c_str());
        return kdmctl::value(kdmctl::ExitCode::Usage);
    }
    const kdmctl::Invocation &invocation = *parsed.invocation;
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

    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    kdmctl::Console console(invocation.options.json, invocation.options.quiet);
    kdm::startup::UnitSystem system;
    for (const std::string &warning : system.warnings())
        console.error(warning);
    kdm::startup::SleepInhibitor inhibitor(QStringLiteral("kdmctl"));
    kdmctl::Context context{invocation, console, system.transport(), stopRequested, inhibitor.hook()};
    return kdmctl::value(kdmctl::runCommand(context));
}
