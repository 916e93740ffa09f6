#include "Errors.h"

namespace kdmctl {

using kdm::sequence::Error;
using kdm::sequence::ErrorKind;
using Subject = kdm::sequence::Subject;

namespace {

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
    return ExitCode::UnitFailure;
}

} // namespace

ErrorReport reportOf(const Error &error)
{
    ErrorReport report{exitCodeOf(error.kind), error.text, {}};
    const Subject &subject = error.subject;
    // The unit's own failure on a record says which record; a refusal's
    // text names its image already.
    const bool unitFailed = error.kind == ErrorKind::NoAnswer || error.kind == ErrorKind::WrongAnswer;
    if (subject.is(Subject::Kind::Record) && unitFailed)
        report.text = "record " + std::to_string(subject.record) + " (" + subject.path + ") failed: " + error.text;
    report.object = errorObject(kdm::sequence::kindName(error.kind), report.text, subject.path);
    if (subject.is(Subject::Kind::Record))
        report.object["record"] = subject.record;
    return report;
}

std::string messageOf(const std::string &device, const Error &error)
{
    const std::string text = reportOf(error).text;
    if (error.kind == ErrorKind::HeldElsewhere)
        return device + " is busy: " + text;
    return device + ": " + text;
}

ExitCode endBeforeUnits(Context &context, Json document, ExitCode code, std::string_view kind,
                        const std::string &text)
{
    context.console.error(text);
    document["exitCode"] = value(code);
    document["error"] = errorObject(kind, text);
    context.console.document(jsonText(document));
    return code;
}

ExitCode endBeforeUnits(Context &context, Json document, const Error &error)
{
    const ErrorReport report = reportOf(error);
    context.console.error(report.text);
    document["exitCode"] = value(report.code);
    document["error"] = report.object;
    context.console.document(jsonText(document));
    return report.code;
}

} // namespace kdmctl
