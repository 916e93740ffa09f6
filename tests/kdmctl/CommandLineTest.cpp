// kdmctl's command line read into an invocation, or refused with the reason.
#include "CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CommandLine, OptionsTakeTheValuesTheyNeedAndCommandsTheOptionsTheyHave)
{
    const std::string WatchTakesNoUnit =
        "update --watch takes the units as they come: no --device, --all or --json (--log keeps a record)";
    struct Case {
        std::vector<std::string> arguments;
        std::string refusal; // empty: taken
    };
    const Case cases[] = {
        // A value is never an option: a forgotten value is named, not taken as the next option.
        {{"update", "--watch", "--port", "--log", "x.jsonl", "P.v5b"}, "--port needs a port path, not --log"},
        {{"update", "--watch", "--serial-prefix", "-h", "P.v5b"}, "--serial-prefix needs a text, not -h"},
        {{"update", "--device", "--all", "P.v5b"}, "--device needs a path, not --all"},
        {{"update", "--watch", "--log", "--", "P.v5b"}, "--log needs a file, not --"},
        {{"update", "--watch", "--port", "1-1.4", "--log", "x.jsonl", "P.v5b"}, ""},
        {{"update", "--watch", "--port=--odd", "P.v5b"}, ""}, // given with "=", it is what was meant
        {{"timing", "set", "h2pos", "-1"}, ""},               // a negative number is an operand
        // An empty value would turn every unit away, or name no file.
        {{"update", "--watch", "--port", "", "P.v5b"}, "--port needs a port path, not \"\""},
        {{"update", "--watch", "--serial-prefix", "", "P.v5b"}, "--serial-prefix needs a text, not \"\""},
        {{"update", "--watch", "--log", "", "P.v5b"}, "--log needs a file, not \"\""},
        {{"update", "--watch", "--log=", "P.v5b"}, "--log needs a file, not \"\""},
        {{"update", "--watch", "--port"}, "--port needs a port path"},
        // Which command takes which option.
        {{"update", "--watch", "--device", "sim:kdm9/0", "P.v5b"}, WatchTakesNoUnit},
        {{"update", "--watch", "--all", "P.v5b"}, WatchTakesNoUnit},
        {{"check", "--strict", "P.v5b"}, ""},
        {{"update", "--strict", "P.v5b"}, ""},
        {{"verify", "--strict", "P.v5b"}, "--strict is for update and check"},
        {{"update", "--port", "1-1", "P.v5b"}, "--port, --serial-prefix and --log are for update --watch"},
    };
    for (const Case &c : cases) {
        std::string joined;
        for (const std::string &argument : c.arguments)
            joined += "'" + argument + "' ";
        SCOPED_TRACE(joined);
        const kdmctl::ParsedCommandLine parsed = kdmctl::parseCommandLine(c.arguments);
        EXPECT_EQ(parsed.error, c.refusal);
        EXPECT_EQ(parsed.invocation.has_value(), c.refusal.empty());
    }
}

} // namespace
