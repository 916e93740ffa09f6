/*
 * Gives each error kind the name kdmctl's JSON uses, and builds the error for a unit that another
 * program holds.
 */
#include "Outcome.h"

namespace kdm::sequence {

std::string_view kindName(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::Refused:
        return "refused";
    case ErrorKind::NoAnswer:
        return "no-answer";
    case ErrorKind::WrongAnswer:
        return "wrong-answer";
    case ErrorKind::Interrupted:
        return "interrupted";
    case ErrorKind::HeldElsewhere:
        return "held-elsewhere";
    case ErrorKind::FileError:
        return "file-error";
    }
    // Reached only for a value outside the listed kinds, such as one cast from an integer.
    return "unknown";
}

Error heldElsewhere(int pid)
{
    // A pid of 42 gives "another program (process 42) holds it…"; a pid of 0 or less leaves the
    // process out of the text.
    return failure(ErrorKind::HeldElsewhere,
                   "another program" + (pid > 0 ? " (process " + std::to_string(pid) + ")" : std::string()) +
                       " holds it for a flash download or update, and the commands it refused were not sent. Try "
                       "again when that program has finished.",
                   Subject::ofUnit());
}

} // namespace kdm::sequence
