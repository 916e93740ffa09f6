/*
 * Turns kdmctl's argument list into an Invocation and builds the help texts. parseCommandLine
 * walks the arguments once and sorts them into valued options, flags, the command (the first
 * non-option) and operands. It then rewrites "help COMMAND", checks the command against the
 * command table, and, unless --help or --version was given, runs takesOperands and then
 * optionsFit. Each of those writes the first broken rule into an error string. usage and
 * commandUsage assemble help from the command table, the OptionTexts rows picked by each command's
 * option names, and ExitCodeTexts.
 */
#include "CommandLine.h"

#include "CommandTable.h"

#include "Platform.h"

#include "ExitCodes.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <iterator>

namespace kdmctl {

namespace {

// Pairs an option's name, as written in a Command's options list, with its ready-made help line or
// lines, each ending in a newline.
struct OptionText {
    std::string_view name;
    std::string_view line;
};

// Help prints these rows in this order, whatever order the names are passed in.
constexpr std::array<OptionText, 14> OptionTexts{{
    {"device", "  --device PATH  the unit at PATH (see kdmctl list); update and download take several\n"},
    {"all", "  --all          update and download: every connected unit\n"},
    {"mcu-write", "  --mcu-write    update: send the microcontroller write without asking\n"},
    {"truncate", "  --truncate     write the first 1 MiB of a larger image, as the windows do\n"},
    {"strict", "  --strict       refuse bytes written where the record does not erase, and unsound\n"
               "                 hex-record lines\n"},
    {"watch", "  --watch        update: wait for units and update each as it is plugged in\n"},
    {"port", "  --port PORT    update --watch: only units in USB port PORT (\"1-1.4\"; several may be given)\n"},
    {"serial-prefix", "  --serial-prefix TEXT  update --watch: only units whose serial begins with TEXT\n"},
    {"log", "  --log FILE     update --watch: append one JSON line per finished unit to FILE\n"},
    {"json", "  --json         one JSON document on standard output, whatever the outcome\n"},
    {"quiet", "  --quiet        no progress and no step lines\n"},
    {"list", "  --list         key: list the key names and codes\n"},
    {"help", "  --help         this help, or a command's (kdmctl COMMAND --help)\n"},
    {"version", "  --version      the version\n"},
}};

// The option lines of the options named in `names` (space separated), and --help.
std::string optionsText(std::string_view names)
{
    std::string text = "Options:\n";
    for (const OptionText &option : OptionTexts) {
        // Padding both sides with spaces matches whole names only: " json quiet " contains " json
        // " but not " so ". --help is always included.
        const bool named = option.name == "help" || (" " + std::string(names) + " ").find(
                                                         " " + std::string(option.name) + " ") != std::string::npos;
        if (named)
            text += option.line;
    }
    return text;
}

std::string exitCodesText()
{
    std::string text = "Exit status:\n";
    // Each exit number is padded to five columns, so code 1 becomes "1    " and the meanings line
    // up.
    for (const ExitCodeText &code : ExitCodeTexts) {
        std::string number = std::to_string(value(code.code));
        number.resize(5, ' ');
        text += "  " + number + std::string(code.meaning) + "\n";
    }
    return text + "An interrupt is " + platform::interruptsText() + ".\n";
}

// Checks the operand count for each command and fills error when it is wrong. A command name not
// listed here passes.
bool takesOperands(std::string_view name, const Invocation &invocation, std::string &error)
{
    const std::vector<std::string> &operands = invocation.operands;
    const Options &options = invocation.options;
    // Builds the message from the counts: "check a b" gives "check takes one package
    // (PACKAGE.v5b), not b", and a bare "check" gives "check needs one package (PACKAGE.v5b)".
    auto count = [&](std::size_t wanted, std::string_view what) {
        if (operands.size() == wanted)
            return true;
        error = std::string(name) + (operands.size() < wanted ? " needs " : " takes ") + std::string(what) +
                (operands.size() > wanted ? ", not " + operands[wanted] : std::string());
        return false;
    };
    if (name == "list")
        return count(0, "no operand");
    if (name == "update" || name == "check" || name == "verify")
        return count(1, "one package (PACKAGE.v5b)");
    if (name == "download")
        return count(1, "one file");
    if (name == "capture")
        return count(1, "one output file (OUT.bmp or OUT.png)");
    if (name == "key") {
        if (options.list && !operands.empty()) {
            error = "key --list takes no key names, not " + operands[0];
            return false;
        }
        if (options.list)
            return true;
        if (operands.empty()) {
            error = "key needs at least one key name (kdmctl key --list names them)";
            return false;
        }
        return true;
    }
    if (name == "timing") {
        // The subcommand counts as an operand itself, so "set" wants three (set, name, value) and
        // "timing get x" gives "timing takes nothing after get, not x".
        const std::string sub = operands.empty() ? std::string() : operands[0];
        if (sub == "get")
            return count(1, "nothing after get");
        if (sub == "set")
            return count(3, "a parameter name and a value after set");
        if (sub == "save" || sub == "load")
            return count(2, "one file after " + sub);
        error = "timing needs get, set, save or load";
        return false;
    }
    if (name == "image") {
        const std::string sub = operands.empty() ? std::string() : operands[0];
        // Only the count is checked here; the slot number's text is not read.
        if (sub == "rec" || sub == "show")
            return count(2, "a slot number (1 to 4) after " + sub);
        if (sub == "play")
            return count(1, "nothing after play");
        error = "image needs rec N, show N or play";
        return false;
    }
    return true;
}

// Refuses options used with a command that does not take them. The rules run in order and the
// first failure wins, so "key --all --device x" gets the one-unit message rather than the
// exclusion message.
bool optionsFit(std::string_view name, const Invocation &invocation, std::string &error)
{
    const Options &options = invocation.options;
    const bool manyUnits = name == "update" || name == "download" || name == "verify";
    // check is left out here so that its own rule further down gives the check-specific message.
    if (!manyUnits && name != "check" && (options.all || options.devices.size() > 1)) {
        error = std::string(name) + " works on one unit: --all and several --device are for update, download and verify";
        return false;
    }
    if (options.all && !options.devices.empty()) {
        error = "--all and --device exclude each other";
        return false;
    }
    // Only commands that produce a summary accept --json, and timing does so only with get.
    const bool summary = name == "list" || manyUnits || name == "capture" || name == "check" ||
                         (name == "timing" && !invocation.operands.empty() && invocation.operands[0] == "get");
    if (options.json && !summary) {
        error = std::string(name) + " has no summary to give as JSON";
        return false;
    }
    if (options.mcuWrite && name != "update") {
        error = "--mcu-write is for update";
        return false;
    }
    if (options.list && name != "key") {
        error = "--list is for key";
        return false;
    }
    if (options.truncate && name != "update" && name != "download" && name != "check") {
        error = "--truncate is for update, download and check";
        return false;
    }
    if (options.strict && name != "update" && name != "check") {
        error = "--strict is for update and check";
        return false;
    }
    if (name == "list" && !options.devices.empty()) {
        error = "list lists every unit: it takes no --device";
        return false;
    }
    // --port, --serial-prefix and --log without --watch are refused for any command.
    if ((!options.ports.empty() || !options.serialPrefixes.empty() || !options.logFile.empty()) && !options.watch) {
        error = "--port, --serial-prefix and --log are for update --watch";
        return false;
    }
    if (options.watch && name != "update") {
        error = "--watch is for update";
        return false;
    }
    if (options.watch && (options.all || !options.devices.empty() || options.json)) {
        error = "update --watch takes the units as they come: no --device, --all or --json (--log keeps a record)";
        return false;
    }
    if (name == "check" && (!options.devices.empty() || options.all)) {
        error = "check needs no unit: it takes no --device or --all";
        return false;
    }
    return true;
}

// An option, long or short; a negative number ("-1") is an operand.
bool isOption(const std::string &argument)
{
    // Any "--" argument is an option. "-h" and "-1x" are options, while "-12" and a lone "-" are
    // operands.
    return argument.starts_with("--") ||
           (argument.size() > 1 && argument[0] == '-' && argument.find_first_not_of("0123456789", 1) != std::string::npos);
}

} // namespace

// from_chars reads a decimal int with an optional leading minus. A parse error (including a value
// outside int), leftover characters or empty text all give nullopt, so "12a", "+5" and " 5" are
// refused.
std::optional<int> numberOperand(std::string_view text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

ParsedCommandLine parseCommandLine(const std::vector<std::string> &arguments)
{
    Invocation invocation;
    Options &options = invocation.options;
    // After "--", every argument, even "--json", becomes the command or an operand.
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument.starts_with("--")) {
            std::string name = argument;
            std::optional<std::string> attached;
            // "--device=/dev/x" splits into the name "--device" and the attached value "/dev/x".
            // "--port=" attaches an empty value, which is refused below.
            if (const std::size_t equals = argument.find('='); equals != std::string::npos) {
                name = argument.substr(0, equals);
                attached = argument.substr(equals + 1);
            }
            // Options with a value: "--name VALUE" or "--name=VALUE".
            struct Valued {
                std::string_view name;
                std::string_view what;
                std::function<void(std::string)> take;
            };
            // Repeating --device, --port or --serial-prefix appends another value; repeating --log
            // keeps the last file.
            const Valued valued[] = {
                {"--device", "a path", [&](std::string v) { options.devices.push_back(std::move(v)); }},
                {"--port", "a port path", [&](std::string v) { options.ports.push_back(std::move(v)); }},
                {"--serial-prefix", "a text", [&](std::string v) { options.serialPrefixes.push_back(std::move(v)); }},
                {"--log", "a file", [&](std::string v) { options.logFile = std::move(v); }},
            };
            const auto with = std::find_if(std::begin(valued), std::end(valued),
                                           [&name](const Valued &v) { return v.name == name; });
            if (with != std::end(valued)) {
                const std::string needs = std::string(with->name) + " needs " + std::string(with->what);
                // A valued option at the very end of the list, with nothing attached, has no
                // value.
                if (!attached && i + 1 >= arguments.size())
                    return {std::nullopt, needs};
                // "--port --log x" is a forgotten value, never a port named "--log".
                if (!attached && isOption(arguments[i + 1]))
                    return {std::nullopt, needs + ", not " + arguments[i + 1]};
                // ++i consumes the value, so it is not read again as the command or an operand.
                std::string value = attached ? *attached : arguments[++i];
                // An empty port or prefix would turn every unit away, an empty file name open nothing.
                if (value.empty())
                    return {std::nullopt, needs + ", not \"\""};
                with->take(std::move(value));
                continue;
            }
            // Setting a flag twice changes nothing. A long name not listed here yields nullptr.
            bool *flag = name == "--all"         ? &options.all
                         : name == "--json"      ? &options.json
                         : name == "--quiet"     ? &options.quiet
                         : name == "--help"      ? &options.help
                         : name == "--version"   ? &options.version
                         : name == "--mcu-write" ? &options.mcuWrite
                         : name == "--list"      ? &options.list
                         : name == "--truncate"  ? &options.truncate
                         : name == "--strict"    ? &options.strict
                         : name == "--watch"     ? &options.watch
                                                 : nullptr;
            // A value attached to a flag, as in "--json=1", is refused as an unknown option.
            if (!flag || attached)
                return {std::nullopt, "unknown option " + argument};
            *flag = true;
        } else if (!optionsEnded && isOption(argument)) {
            // -h is the only short option; any other, such as "-x", is unknown.
            if (argument == "-h") {
                options.help = true;
                continue;
            }
            return {std::nullopt, "unknown option " + argument};
        } else if (invocation.command.empty()) {
            invocation.command = argument;
        } else {
            invocation.operands.push_back(argument);
        }
    }
    // "help update" sets --help for update, and a bare "help" leaves the command empty. Any
    // further operands are dropped.
    if (invocation.command == "help") { // "kdmctl help [COMMAND]"
        options.help = true;
        invocation.command = invocation.operands.empty() ? std::string() : invocation.operands[0];
        invocation.operands.clear();
    }
    // An unknown command is refused even with --help.
    if (!invocation.command.empty() && !findCommand(invocation.command))
        return {std::nullopt, "unknown command " + invocation.command};
    // --help and --version skip the operand and option checks, so "update --help" needs no
    // package.
    if (options.help || options.version)
        return {invocation, {}};
    if (invocation.command.empty())
        return {std::nullopt, "no command given"};
    std::string error;
    if (!takesOperands(invocation.command, invocation, error) || !optionsFit(invocation.command, invocation, error))
        return {std::nullopt, error};
    return {invocation, {}};
}

std::string usage()
{
    std::string text = "Usage: kdmctl COMMAND [OPTION]... [OPERAND]...\n"
                       "Services KDM-9 scan converters over USB: update firmware, write command files, capture\n"
                       "frames, press remote keys, adjust timing, work the stored-image slots.\n\n"
                       "Commands:\n";
    for (const Command &c : commandTable())
        text += "  " + std::string(c.synopsis) + "\n";
    // Every option except help is named here; optionsText adds help itself.
    text += "\n" + optionsText("device all mcu-write truncate strict watch port serial-prefix log json quiet list version") + "\n" + exitCodesText() +
            "\nKDM9_SIMULATOR=1 works on simulated units instead (KDM9_SIM_UNITS, KDM9_SIM_FLASH, ...).\n"
            "Everything else: " + platform::documentationText() + ".\n";
    return text;
}

// An unknown or empty name, as from a bare "kdmctl --help", falls back to the whole tool's help.
std::string commandUsage(std::string_view name)
{
    const Command *c = findCommand(name);
    if (!c)
        return usage();
    return "Usage: " + std::string(c->synopsis) + "\n" + std::string(c->description) + "\n\n" +
           optionsText(c->options) + "\n" + exitCodesText();
}

} // namespace kdmctl
