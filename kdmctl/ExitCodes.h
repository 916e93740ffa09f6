// kdmctl's exit statuses: one for each way a run can end, so that a script
// can tell them apart. --help and the manual page list them.
#pragma once

#include <array>
#include <string_view>

namespace kdmctl {

enum class ExitCode : int {
    Success = 0,
    UnitFailure = 1,    // the unit failed: a checksum mismatch, no answer, no picture, wrong FPGA selection
    Usage = 2,          // the command line is wrong
    NoUnit = 3,         // no unit was found
    CannotOpen = 4,     // a unit is there but cannot be opened (permission); other units still run
    Refused = 5,        // a package, image or file was refused before anything was sent
    Busy = 6,           // another program holds the unit for a flash download or update
    OutputLost = 7,     // standard output, standard error or the log could not be written; the work went on
    Interrupted = 130,  // an interrupt (SIGINT, SIGTERM, SIGHUP; Ctrl+C): stopped at a safe point, with work left undone
};

struct ExitCodeText {
    ExitCode code;
    std::string_view meaning;
};

inline constexpr std::array<ExitCodeText, 9> ExitCodeTexts{{
    {ExitCode::Success, "success"},
    {ExitCode::UnitFailure, "the unit failed: checksum mismatch, no answer, no usable picture"},
    {ExitCode::Usage, "usage error"},
    {ExitCode::NoUnit, "no unit found"},
    {ExitCode::CannotOpen, "a unit is there but cannot be opened; other units still run"},
    {ExitCode::Refused, "a package, image or file was refused before anything was sent"},
    {ExitCode::Busy, "another program holds the unit for a flash download or update"},
    {ExitCode::OutputLost, "output lost: standard output, standard error or the log could not be written"},
    {ExitCode::Interrupted, "interrupted: stopped at a safe point, work left undone"},
}};

// The kind a JSON document gives a run that ended so without an operation's error.
constexpr std::string_view kindName(ExitCode code)
{
    switch (code) {
    case ExitCode::Success:
        return "done";
    case ExitCode::UnitFailure:
        return "unit-failure";
    case ExitCode::Usage:
        return "usage";
    case ExitCode::NoUnit:
        return "no-unit";
    case ExitCode::CannotOpen:
        return "cannot-open";
    case ExitCode::Refused:
        return "refused";
    case ExitCode::Busy:
        return "held-elsewhere";
    case ExitCode::OutputLost:
        return "output-lost";
    case ExitCode::Interrupted:
        return "interrupted";
    }
    return "unknown";
}

constexpr int value(ExitCode code)
{
    return static_cast<int>(code);
}

// The worse of two outcomes: an interrupt over everything, lost output over a
// unit's failure (what was lost may be that failure), a failure over success.
constexpr ExitCode worse(ExitCode a, ExitCode b)
{
    if (a == ExitCode::Interrupted || b == ExitCode::Interrupted)
        return ExitCode::Interrupted;
    return value(a) >= value(b) ? a : b;
}

// "done", "failed" or "interrupted" (work was left undone): a unit's result.
constexpr std::string_view resultName(ExitCode code)
{
    if (code == ExitCode::Success)
        return "done";
    return code == ExitCode::Interrupted ? "interrupted" : "failed";
}

} // namespace kdmctl
