// What kdmctl makes of an operation's error, by its kind and what it is about:
// the exit status, the message and the JSON object.
#include "Errors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using kdm::sequence::ErrorKind;
using kdm::sequence::Subject;
using kdmctl::ExitCode;

// Each case builds one error whose text is "T", then checks the exit status, the message for unit
// sim:kdm9/0 and the JSON object made from it.
TEST(ErrorReport, EachErrorHasItsStatusMessageAndObject)
{
    struct Case {
        const char *what;
        ErrorKind kind;
        Subject subject;
        ExitCode code;
        std::string message;            // for unit sim:kdm9/0, whose error text is "T"
        std::string file;               // the object's file; empty: none
        std::optional<std::size_t> record; // the object's record
    };
    // Only record subjects of WrongAnswer and NoAnswer get the "record N (file) failed:" prefix.
    // HeldElsewhere gives Busy and the "is busy:" wording for a unit and a record alike. FileError
    // ends in Refused for outputs and command files.
    const Case cases[] = {
        {"a package refused", ErrorKind::Refused, Subject::ofPackage("p.v5b"), ExitCode::Refused, "sim:kdm9/0: T",
         "p.v5b", std::nullopt},
        {"a record the unit summed wrong", ErrorKind::WrongAnswer, Subject::ofRecord(2, "b.bin"),
         ExitCode::UnitFailure, "sim:kdm9/0: record 2 (b.bin) failed: T", "b.bin", 2},
        {"a record the unit did not answer", ErrorKind::NoAnswer, Subject::ofRecord(1, "a.bin"),
         ExitCode::UnitFailure, "sim:kdm9/0: record 1 (a.bin) failed: T", "a.bin", 1},
        // A refusal's text names the image itself.
        {"a record refused", ErrorKind::Refused, Subject::ofRecord(3, "c.hex"), ExitCode::Refused, "sim:kdm9/0: T",
         "c.hex", 3},
        {"a record held by another program", ErrorKind::HeldElsewhere, Subject::ofRecord(1, "a.bin"), ExitCode::Busy,
         "sim:kdm9/0 is busy: T", "a.bin", 1},
        {"a silent unit", ErrorKind::NoAnswer, Subject::ofUnit(), ExitCode::UnitFailure, "sim:kdm9/0: T", "",
         std::nullopt},
        {"a unit held by another program", ErrorKind::HeldElsewhere, Subject::ofUnit(), ExitCode::Busy,
         "sim:kdm9/0 is busy: T", "", std::nullopt},
        {"an output that cannot be written", ErrorKind::FileError, Subject::ofOutput("shot.png"), ExitCode::Refused,
         "sim:kdm9/0: T", "shot.png", std::nullopt},
        {"a command file missing", ErrorKind::FileError, Subject::ofFile("cmd.bin"), ExitCode::Refused,
         "sim:kdm9/0: T", "cmd.bin", std::nullopt},
        {"a stop", ErrorKind::Interrupted, Subject{}, ExitCode::Interrupted, "sim:kdm9/0: T", "", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The text is always "T", so only the kind and the subject vary from row to row, and each
        // expected message can be spelled out in full.
        const kdm::sequence::Error error = kdm::sequence::failure(c.kind, "T", c.subject);
        const kdmctl::ErrorReport report = kdmctl::reportOf(error);
        EXPECT_EQ(report.code, c.code);
        EXPECT_EQ(kdmctl::messageOf("sim:kdm9/0", error), c.message);
        // The object's kind is the kind's own name, and its text equals the report's text, without
        // the unit name the message adds.
        EXPECT_EQ(report.object["kind"], kdm::sequence::kindName(c.kind));
        EXPECT_EQ(report.object["text"], report.text);
        // value() with an empty default makes an absent file key equal an empty expected file, so
        // rows without a file need no separate check.
        EXPECT_EQ(report.object.value("file", std::string()), c.file);
        // An absent record key becomes nullopt, so this also fails when the object carries a
        // record the row does not expect, or lacks one it does.
        EXPECT_EQ(report.object.contains("record") ? std::optional(report.object["record"].get<std::size_t>())
                                                   : std::nullopt,
                  c.record);
    }
}

} // namespace
