/*
 * Turns an operation's error kind into an exit status, a message and a JSON object. endBeforeUnits
 * prints the message, puts exitCode and error into the document and writes it; Console::document
 * writes only with --json.
 */
#include "Errors.h"

namespace kdmctl {

using kdm::sequence::Error;
using kdm::sequence::ErrorKind;

ExitCode exitCodeOf(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::Refused:
    case ErrorKind::FileError:
        return ExitCode::Refused;
    case ErrorKind::NoAnswer:
    case ErrorKind::WrongAnswer:
        return ExitCode::UnitFailure;
    case ErrorKind::Interrupted:
        return ExitCode::Interrupted;
    case ErrorKind::HeldElsewhere:
        return ExitCode::Busy;
    }
    // A kind outside the listed cases counts as a unit failure.
    return ExitCode::UnitFailure;
}

std::string messageOf(const std::string &device, const Error &error)
{
    if (error.kind == ErrorKind::HeldElsewhere)
        return device + " is busy: " + error.text;
    return device + ": " + error.text;
}

Json jsonOf(const Error &error)
{
    return errorObject(kdm::sequence::kindName(error.kind), error.text, error.subject);
}

ExitCode endBeforeUnits(Context &context, Json document, ExitCode code, std::string_view kind,
                        const std::string &text)
{
    // This also sets lastError.
    context.console.error(text);
    document["exitCode"] = value(code);
    document["error"] = errorObject(kind, text);
    context.console.document(jsonText(document));
    return code;
}

ExitCode endBeforeUnits(Context &context, Json document, const Error &error)
{
    return endBeforeUnits(context, std::move(document), exitCodeOf(error.kind), kdm::sequence::kindName(error.kind),
                          error.text);
}

} // namespace kdmctl
