// The share of the whole that steps, nested or not, tell a host: what each
// report is worth, and that what is told never goes back, whatever order the
// steps report in.
#include "sequence/DirectHost.h"
#include "sequence/Progress.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace kdm::sequence {
namespace {

TEST(Progress, TheWholeToldNeverGoesBack)
{
    // An operation of two records weighing 1 and 3; the second split into an
    // erase and a write of equal weight.
    struct Report {
        bool nested; // by the second record's own steps
        std::size_t index;
        std::uint64_t done;
        std::uint64_t total;
        double whole; // what the host is told
    };
    struct Case {
        const char *what;
        std::vector<Report> reports;
    };
    const Case cases[] = {
        {"steps in order", {{false, 0, 1, 2, 0.125}, {false, 0, 2, 2, 0.25}, {true, 0, 1, 1, 0.625}, {true, 1, 2, 2, 1.0}}},
        {"a step told again with less done", {{false, 1, 2, 4, 0.625}, {false, 1, 1, 4, 0.625}}},
        {"an earlier step after a later one", {{false, 1, 0, 1, 0.25}, {false, 0, 0, 1, 0.25}}},
        {"a nested step behind its parent", {{false, 1, 1, 2, 0.625}, {true, 0, 0, 1, 0.625}, {true, 1, 1, 2, 0.8125}}},
        {"a nested step told again from its start", {{true, 1, 1, 2, 0.8125}, {true, 0, 0, 1, 0.8125}}},
        {"more done than there is", {{false, 0, 5, 2, 0.25}, {true, 1, 3, 2, 1.0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DirectHost host;
        std::optional<Progress> told;
        host.onProgress = [&told](const Progress &progress) { told = progress; };
        ProgressSteps records(host, {{Progress::Step::Records, 1}, {Progress::Step::Records, 3}});
        ProgressSteps second(records, 1, {{Progress::Step::Erase, 1}, {Progress::Step::Write, 1}});
        for (const Report &report : c.reports) {
            told.reset();
            (report.nested ? second : records).report(report.index, report.done, report.total);
            ASSERT_TRUE(told);
            EXPECT_DOUBLE_EQ(told->whole, report.whole) << report.index << ": " << report.done << " of " << report.total;
            EXPECT_EQ(told->done, report.done);
        }
    }
}

} // namespace
} // namespace kdm::sequence
