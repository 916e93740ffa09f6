// Where an operation's error becomes what kdmctl says of it, in one place:
// the exit status by its kind, the words and the JSON object by its kind and
// what it is about.
#pragma once

#include "Commands.h"
#include "Json.h"

#include "sequence/Outcome.h"

#include <string>
#include <string_view>

namespace kdmctl {

struct ErrorReport {
    ExitCode code = ExitCode::UnitFailure;
    std::string text; // kdmctl's words: a record the unit failed on is named with its image
    Json object;      // kind, text, and the file and record it is about
};

ErrorReport reportOf(const kdm::sequence::Error &error);

// What kdmctl says of an operation's error on a unit; a held unit is busy.
// The unit's name comes first wherever the message stands.
std::string messageOf(const std::string &device, const kdm::sequence::Error &error);

// A command refused, or ended, before any unit was worked on: the message,
// and the JSON document with the error.
ExitCode endBeforeUnits(Context &context, Json document, ExitCode code, std::string_view kind,
                        const std::string &text);
ExitCode endBeforeUnits(Context &context, Json document, const kdm::sequence::Error &error);

} // namespace kdmctl
