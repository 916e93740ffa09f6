// The names of the error kinds: what scripts read in kdmctl's JSON.
#include "sequence/Outcome.h"

#include <gtest/gtest.h>

#include <set>

namespace kdm::sequence {
namespace {

TEST(Outcome, EachKindHasItsOwnName)
{
    struct Case {
        ErrorKind kind;
        std::string_view name;
    };
    const Case cases[] = {
        {ErrorKind::Refused, "refused"},         {ErrorKind::NoAnswer, "no-answer"},
        {ErrorKind::WrongAnswer, "wrong-answer"}, {ErrorKind::Interrupted, "interrupted"},
        {ErrorKind::HeldElsewhere, "held-elsewhere"}, {ErrorKind::FileError, "file-error"},
    };
    std::set<std::string_view> names;
    for (const Case &c : cases) {
        EXPECT_EQ(kindName(c.kind), c.name);
        names.insert(kindName(c.kind));
    }
    EXPECT_EQ(names.size(), std::size(cases)); // a dead unit is never called a mismatch
}

} // namespace
} // namespace kdm::sequence
