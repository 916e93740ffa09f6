// What the console makes of a unit's progress: whole percent, and a station's
// milestones.
#include "Console.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kdm::sequence::Progress;

// A share is shown in whole percent, rounded down: 100 only once all is done.
TEST(Console, PercentIsTheWholeShareRoundedDown)
{
    struct Case {
        double whole;
        int percent;
    };
    const Case cases[] = {{0, 0}, {0.29, 29}, {0.5, 50}, {0.995, 99}, {0.999999, 99}, {1, 100}};
    kdmctl::Console console(false, true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.whole);
        kdmctl::Console::Unit &unit = console.unit("sim:kdm9/0");
        EXPECT_EQ(unit.percent(), std::nullopt) << "no progress yet";
        unit.progress({Progress::Step::Write, 0, 0, c.whole});
        EXPECT_EQ(unit.percent(), c.percent);
    }
}

// A station's unit says each tenth of its work once, however often its
// progress is told.
TEST(Console, MilestonesAreEachTenthOnce)
{
    kdmctl::Console console(false, false, kdmctl::Console::UnitLines::Milestones);
    kdmctl::Console::Unit &unit = console.unit("u");
    testing::internal::CaptureStderr();
    for (int step = 0; step <= 400; ++step)
        unit.progress({Progress::Step::Write, std::uint64_t(step), 400, step / 400.0});
    const std::string said = testing::internal::GetCapturedStderr();
    std::string expected;
    for (int tenth = 0; tenth <= 10; ++tenth)
        expected += "u: " + std::to_string(tenth * 10) + "%\n";
    EXPECT_EQ(said, expected);
}

} // namespace
