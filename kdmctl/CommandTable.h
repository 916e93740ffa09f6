// kdmctl's commands: each row names a command, the texts its help gives, the
// options it takes and the function that runs it.
#pragma once

#include "Commands.h"

#include <span>
#include <string_view>

namespace kdmctl {

struct Command {
    std::string_view name;
    std::string_view synopsis;
    std::string_view description;
    std::string_view options; // the options it takes besides --help, by name
    ExitCode (*run)(Context &context);
};

std::span<const Command> commandTable();

// The command named `name`; null when kdmctl has none.
const Command *findCommand(std::string_view name);

} // namespace kdmctl
