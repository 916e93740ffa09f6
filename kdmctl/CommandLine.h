// kdmctl's command line: the commands, their operands and the options, read
// into an Invocation, and the help texts they are described by.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kdmctl {

struct Options {
    std::vector<std::string> devices; // --device PATH, in order
    bool all = false;                 // --all
    bool json = false;                // --json
    bool quiet = false;               // --quiet
    bool help = false;                // --help
    bool version = false;             // --version
    bool mcuWrite = false;            // --mcu-write (update)
    bool list = false;                // --list (key)
    bool truncate = false;            // --truncate (update, download, check)
    bool strict = false;              // --strict (update, check)
    bool watch = false;               // --watch (update)
    std::vector<std::string> ports;   // --port PORT (update --watch), in order
    std::vector<std::string> serialPrefixes; // --serial-prefix TEXT (update --watch)
    std::string logFile;              // --log FILE (update --watch); empty: none
};

struct Invocation {
    std::string command; // empty when only --help or --version was given
    std::vector<std::string> operands;
    Options options;
};

struct ParsedCommandLine {
    std::optional<Invocation> invocation;
    std::string error; // what is wrong, when there is no invocation
};

// Options may stand before or after the command; "--" ends them. A negative
// number ("-1") is an operand. Checks which options and how many operands each
// command takes.
ParsedCommandLine parseCommandLine(const std::vector<std::string> &arguments);

// An operand that is a whole decimal number and nothing else.
std::optional<int> numberOperand(std::string_view text);

// The help of the whole tool, or of one command (--help after it).
std::string usage();
std::string commandUsage(std::string_view command);

inline constexpr std::string_view Version = "kdmctl 0.1.0";

} // namespace kdmctl
