#include "devicelink/RefusalGuard.h"
#include "support/ScriptedTransport.h"

#include <gtest/gtest.h>

namespace kdm {
namespace {

using sequence::ErrorKind;
using Finished = sequence::Outcome<sequence::Done>;

// However an operation's exchanges end, a send that another program refused
// makes it HeldElsewhere, still about what it was about; a stop stays a stop.
TEST(RefusalGuard, JudgesEveryWayTheExchangesEnd)
{
    struct Case {
        const char *what;
        bool held;                    // another program holds the unit during the exchanges
        Finished ended;               // what the exchanges made of it
        std::optional<ErrorKind> kind; // the guarded outcome's kind; nullopt: success
        sequence::Subject subject;
    };
    const sequence::Subject record = sequence::Subject::ofRecord(2, "a.bin");
    const std::vector<Case> cases{
        {"a success stays one", false, sequence::Done{}, std::nullopt, {}},
        {"a failure stays itself", false, sequence::failure(ErrorKind::NoAnswer, "silent", record),
         ErrorKind::NoAnswer, record},
        {"zeros read as success were refused: the unit's", true, sequence::Done{}, ErrorKind::HeldElsewhere,
         sequence::Subject::ofUnit()},
        {"a failure that was refused keeps its subject", true,
         sequence::failure(ErrorKind::FileError, "cannot read a.bin", record), ErrorKind::HeldElsewhere, record},
        {"a stop is told as a stop", true, sequence::failure(ErrorKind::Interrupted, "stopped", record),
         ErrorKind::Interrupted, record},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        test::ScriptedTransport transport;
        transport.interfaces = {{"/dev/hidraw1", Kdm9Identity}};
        DeviceLink link(transport, KdmtoolIdentities);
        ASSERT_EQ(link.LocateDevice(), -1);
        if (c.held)
            transport.heldByOther = OtherProcess{4242};
        const Finished outcome = guardedExchanges(link, [&] {
            exchangeCommandReport(link);
            return c.ended;
        });
        ASSERT_EQ(outcome.ok(), !c.kind);
        if (!c.kind)
            continue;
        EXPECT_EQ(outcome.error().kind, *c.kind);
        EXPECT_EQ(outcome.error().subject, c.subject);
        if (c.kind == ErrorKind::HeldElsewhere) {
            EXPECT_NE(outcome.error().text.find("(process 4242)"), std::string::npos) << outcome.error().text;
        }
    }
}

// Refusals before the guard began are not the guarded exchanges'.
TEST(RefusalGuard, CountsOnlyTheRefusalsOfItsOwnExchanges)
{
    test::ScriptedTransport transport;
    transport.interfaces = {{"/dev/hidraw1", Kdm9Identity}};
    DeviceLink link(transport, KdmtoolIdentities);
    transport.heldByOther = OtherProcess{7};
    exchangeCommandReport(link);
    transport.heldByOther.reset();
    const Finished outcome = guardedExchanges(link, [&]() -> Finished {
        exchangeCommandReport(link);
        return sequence::Done{};
    });
    EXPECT_TRUE(outcome.ok());
}

} // namespace
} // namespace kdm
