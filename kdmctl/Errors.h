// Where an operation's error becomes what kdmctl says of it: the exit status,
// the message and the JSON object.
#pragma once

#include "Commands.h"
#include "Json.h"

#include "sequence/Outcome.h"

#include <string>
#include <string_view>

namespace kdmctl {

ExitCode exitCodeOf(kdm::sequence::ErrorKind kind);

// What kdmctl says of an operation's error on a unit; a held unit is busy.
// The unit's name comes first wherever the message stands.
std::string messageOf(const std::string &device, const kdm::sequence::Error &error);

Json jsonOf(const kdm::sequence::Error &error);

// A command refused, or ended, before any unit was worked on: the message,
// and the JSON document with the error's kind.
ExitCode endBeforeUnits(Context &context, Json document, ExitCode code, std::string_view kind,
                        const std::string &text);
ExitCode endBeforeUnits(Context &context, Json document, const kdm::sequence::Error &error);

} // namespace kdmctl
