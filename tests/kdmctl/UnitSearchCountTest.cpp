// What a command costs each unit it finds: how often the unit is listed and
// opened. A command lists the units once; a unit it works on is opened once
// for the run, which on the link is the pair of opens the search makes (one
// handle for writes and queries, one for reads) and counts as one open here.
#include "Commands.h"
#include "Console.h"

#include "sim/Simulator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace kdmctl {
namespace {

constexpr int Units = 4;
// The link opens a unit it takes twice: for writes, and once more for reads.
constexpr std::uint64_t OneOpen = 2;

struct Case {
    const char *name;
    std::vector<std::string> arguments;
    ExitCode code;
    // Per unit: how often it was listed, how often an open of it was tried.
    std::vector<std::uint64_t> listings;
    std::vector<std::uint64_t> openAttempts;
};

TEST(UnitSearchCount, EachCommandListsOnceAndOpensEachUnitOnce)
{
    const std::string package = std::string(KDM_TEST_DATA_DIR) + "/update-example/update.v5b";
    const std::vector<std::uint64_t> once(Units, 1), never(Units, 0), openedOnce(Units, OneOpen);
    const std::vector<Case> cases{
        // list only sees whether each unit opens: that is its open.
        {"list", {"list"}, ExitCode::Success, once, once},
        {"check reads no unit", {"check", package}, ExitCode::Success, never, never},
        {"update --all", {"update", "--all", "--mcu-write", package}, ExitCode::Success, once, openedOnce},
        {"verify --all", {"verify", "--all", package}, ExitCode::Success, once, openedOnce},
        // A command on one unit takes the first and opens no other.
        {"key", {"key", "menu"}, ExitCode::Success, once, {OneOpen, 0, 0, 0}},
    };
    kdm::sim::SimSettings settings;
    settings.units = Units;
    settings.options.realTimeouts = false;
    kdm::sim::Simulator simulator(settings);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint64_t> listedBefore, openedBefore;
        for (int unit = 0; unit < Units; ++unit) {
            listedBefore.push_back(simulator.unit(unit).listings());
            openedBefore.push_back(simulator.unit(unit).openAttempts());
        }
        const ParsedCommandLine parsed = parseCommandLine(c.arguments);
        ASSERT_TRUE(parsed.invocation) << parsed.error;
        Console console(false, true);
        const std::atomic<bool> stop{false};
        Context context{*parsed.invocation, console, simulator.transport(), stop, {}, {}};
        EXPECT_EQ(runCommand(context), c.code) << console.lastError();
        std::vector<std::uint64_t> listed, opened;
        for (int unit = 0; unit < Units; ++unit) {
            listed.push_back(simulator.unit(unit).listings() - listedBefore[unit]);
            opened.push_back(simulator.unit(unit).openAttempts() - openedBefore[unit]);
        }
        EXPECT_EQ(listed, c.listings);
        EXPECT_EQ(opened, c.openAttempts);
    }
}

} // namespace
} // namespace kdmctl
