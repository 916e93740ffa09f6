#include "devicelink/DeviceLink.h"
#include "protocol/UnitProtocol.h"
#include "support/ScriptedTransport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kdm {
namespace {

using test::ScriptedInterface;
using test::ScriptedTransport;
using Bytes = std::vector<std::uint8_t>;

const ScriptedInterface Keyboard{"/dev/hidraw0", UsbIdentity{0x046D, 0xC31C}, 0, {9, 2}};
const ScriptedInterface Unit{"/dev/hidraw1", Kdm9Identity};
const ScriptedInterface SecondUnit{"/dev/hidraw2", Kdm9Identity};

bool allZero(const Bytes &bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

Bytes reply(std::initializer_list<std::uint8_t> payload)
{
    Bytes report(65, 0);
    std::copy(payload.begin(), payload.end(), report.begin() + 1);
    return report;
}

TEST(LocateDevice, NoAcceptedInterfaceLeavesNothingOpen)
{
    ScriptedTransport transport;
    transport.interfaces = {ScriptedInterface{"/dev/hidraw0", UsbIdentity{0x046D, 0xC31C}},
                            ScriptedInterface{"/dev/hidraw1", UsbIdentity{0x17A7, 0x0003}}};
    DeviceLink link(transport, KdmtoolIdentities);

    EXPECT_EQ(link.LocateDevice(), 0);
    EXPECT_EQ(link.UnitFound(), 0);
    EXPECT_EQ(transport.openHandles(), 0);
    // Identities come from the system's list: a keyboard or a security key is never opened.
    EXPECT_TRUE(transport.opens.empty());
    EXPECT_TRUE(link.unopenedUnits().empty());
}

TEST(LocateDevice, FirstAcceptedInterfaceWinsAndIsOpenedTwice)
{
    ScriptedTransport transport;
    transport.interfaces = {Unit, SecondUnit};
    DeviceLink link(transport, KdmtoolIdentities);

    EXPECT_EQ(link.LocateDevice(), -1);
    EXPECT_EQ(link.UnitFound(), -1);
    // One open for writes and queries, one for reads; the second unit is never looked at.
    EXPECT_EQ(transport.opens, (std::vector<std::string>{Unit.path, Unit.path}));
    EXPECT_EQ(transport.openHandles(), 2);
}

TEST(LocateDevice, SkipsInterfacesThatCannotBeOpenedOrNamed)
{
    ScriptedTransport transport;
    const ScriptedInterface mute{"/dev/hidraw3", std::nullopt};
    ScriptedInterface locked{"/dev/hidraw4", Kdm9Identity};
    locked.opensAllowed = 0;
    transport.interfaces = {Keyboard, mute, locked, Unit};
    DeviceLink link(transport, KdmtoolIdentities);

    EXPECT_EQ(link.LocateDevice(), -1);
    // Only accepted identities are opened: the locked unit, then the one that opens, twice.
    EXPECT_EQ(transport.opens, (std::vector<std::string>{locked.path, Unit.path, Unit.path}));
    EXPECT_EQ(transport.openHandles(), 2);
    // The locked unit is remembered with the system's reason, for the user.
    ASSERT_EQ(link.unopenedUnits().size(), 1u);
    EXPECT_EQ(link.unopenedUnits()[0].path, locked.path);
    EXPECT_EQ(link.unopenedUnits()[0].identity, Kdm9Identity);
    EXPECT_EQ(link.unopenedUnits()[0].error, "Permission denied");
}

TEST(LocateDevice, EachProgramAcceptsItsOwnIdentities)
{
    struct Case {
        UsbIdentity identity;
        bool kdmtool;
        bool kdmupdate;
    };
    for (const Case &c :
         {Case{{0x17A7, 0x0002}, true, true}, Case{{0x04D8, 0x0001}, false, true}, Case{{0x17A7, 0x0003}, false, false},
          Case{{0x04D8, 0x0002}, false, false}, Case{{0x17A7, 0x0001}, false, false}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.identity.vendorId << ":" << c.identity.productId);
        for (const auto &[identities, accepted] :
             {std::pair{std::span<const UsbIdentity>(KdmtoolIdentities), c.kdmtool},
              std::pair{std::span<const UsbIdentity>(KdmupdateIdentities), c.kdmupdate}}) {
            ScriptedTransport transport;
            transport.interfaces = {ScriptedInterface{"/dev/hidraw0", c.identity}};
            DeviceLink link(transport, identities);
            EXPECT_EQ(link.LocateDevice(), accepted ? -1 : 0);
        }
    }
}

TEST(LocateDevice, ReportLengthsComeFromTheWriteHandle)
{
    ScriptedTransport transport;
    ScriptedInterface unit = Unit;
    unit.lengths = {129, 17};
    transport.interfaces = {unit};
    DeviceLink link(transport, KdmtoolIdentities);

    ASSERT_EQ(link.LocateDevice(), -1);
    EXPECT_EQ(link.UnitCaps(), (ReportLengths{129, 17}));
}

TEST(LocateDevice, FailedSecondOpenStillFindsTheUnitButReadsNothing)
{
    ScriptedTransport transport;
    ScriptedInterface unit = Unit;
    unit.opensAllowed = 1;
    transport.interfaces = {unit};
    transport.replies.push_back(reply({1, 2, 3}));
    DeviceLink link(transport, KdmtoolIdentities);

    EXPECT_EQ(link.LocateDevice(), -1);
    link.SendOutputReport(2, 0, 0, 0, 0, 0, 0, 0);
    link.ReceiveInputReport();
    EXPECT_EQ(transport.writes.size(), 1u);
    EXPECT_TRUE(transport.readTimeouts.empty());
    EXPECT_TRUE(allZero(link.ReplyReport()));
}

// A unit once open stays open: a later LocateDevice (a window's presence
// check) lists nothing and opens nothing.
TEST(LocateDevice, WhileAUnitIsOpenNothingIsSearchedOrOpened)
{
    ScriptedTransport transport;
    transport.interfaces = {Unit, SecondUnit};
    DeviceLink link(transport, KdmtoolIdentities);
    ASSERT_EQ(link.LocateDevice(), -1);

    EXPECT_EQ(link.LocateDevice(), -1);
    EXPECT_EQ(transport.enumerations, 1);
    EXPECT_EQ(transport.opens, (std::vector<std::string>{Unit.path, Unit.path}));
    EXPECT_EQ(transport.openHandles(), 2);
}

// The one search of the link and of kdmctl: accepted identities only, each
// opened once, in the system's order, from one listing.
TEST(FindUnits, OpensEachAcceptedInterfaceOnceFromOneListing)
{
    ScriptedInterface locked{"/dev/hidraw4", Kdm9Identity};
    locked.opensAllowed = 0;
    const ScriptedInterface mute{"/dev/hidraw3", std::nullopt};
    struct Case {
        const char *what;
        bool firstThatOpens;
        std::vector<std::string> paths;
        std::vector<std::string> found; // and opened, in this order
        std::vector<bool> opened;
    };
    const std::vector<Case> cases{
        {"every accepted one", false, {}, {locked.path, Unit.path, SecondUnit.path}, {false, true, true}},
        {"up to the first that opens", true, {}, {locked.path, Unit.path}, {false, true}},
        {"only the paths asked for", false, {SecondUnit.path, Keyboard.path}, {SecondUnit.path}, {true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedTransport transport;
        transport.interfaces = {Keyboard, mute, locked, Unit, SecondUnit};
        const std::vector<FoundUnit> found = findUnits(transport, {KdmtoolIdentities, c.firstThatOpens, c.paths, {}});
        EXPECT_EQ(transport.enumerations, 1);
        EXPECT_EQ(transport.opens, c.found);
        std::vector<std::string> paths;
        std::vector<bool> opened;
        for (const FoundUnit &unit : found) {
            paths.push_back(unit.interface.path);
            opened.push_back(unit.handle != nullptr);
            EXPECT_EQ(unit.interface.identity, Kdm9Identity);
            EXPECT_EQ(unit.error, unit.handle ? "" : "Permission denied");
        }
        EXPECT_EQ(paths, c.found);
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(transport.openHandles(), std::count(c.opened.begin(), c.opened.end(), true));
    }
}

// A link takes over a unit the search opened: one more open, for reads, and
// the unit is the link's as if LocateDevice had found it.
TEST(OpenFound, TakesTheSearchsHandleAndOpensOnceMoreForReads)
{
    ScriptedTransport transport;
    transport.interfaces = {Unit, SecondUnit};
    transport.onWrite = [&transport](const Bytes &) { transport.replies.push_back(reply({7})); };
    std::vector<FoundUnit> found = findUnits(transport, {KdmtoolIdentities, false, {}, {}});
    ASSERT_EQ(found.size(), 2u);
    DeviceLink link(transport, KdmtoolIdentities);

    ASSERT_TRUE(link.openFound(std::move(found[1])));
    EXPECT_EQ(link.UnitFound(), -1);
    EXPECT_EQ(transport.opens, (std::vector<std::string>{Unit.path, SecondUnit.path, SecondUnit.path}));
    exchangeCommandReport(link);
    EXPECT_EQ(transport.writes.size(), 1u);
    EXPECT_EQ(link.ReplyReport()[1], 7);
    EXPECT_EQ(transport.enumerations, 1);

    // A link with its unit takes no other.
    EXPECT_FALSE(link.openFound(std::move(found[0])));
    EXPECT_EQ(transport.opens.size(), 3u);
}

TEST(SendOutputReport, SearchesOnEverySendWhileNoUnitIsOpen)
{
    ScriptedTransport transport;
    transport.interfaces = {Keyboard};
    DeviceLink link(transport, KdmtoolIdentities);

    link.SendOutputReport(19, 5, 0, 0, 0, 0, 0, 0);
    link.ReceiveInputReport();
    link.SendOutputReport(19, 6, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(transport.enumerations, 2);
    EXPECT_TRUE(transport.writes.empty());
    EXPECT_TRUE(transport.readTimeouts.empty()); // the receive returned at once
    EXPECT_TRUE(allZero(link.ReplyReport()));
    EXPECT_GE(link.ReplyReport().size(), 65u);

    // The unit is plugged in: the next send finds it, and no search follows.
    transport.interfaces.push_back(Unit);
    link.SendOutputReport(19, 7, 0, 0, 0, 0, 0, 0);
    link.SendOutputReport(19, 8, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(transport.enumerations, 3);
    EXPECT_EQ(link.UnitFound(), -1);
    ASSERT_EQ(transport.writes.size(), 2u);
    EXPECT_EQ(transport.writes[0], (Bytes{0, 19, 7, 0, 0, 0, 0, 0, 0}));
}

TEST(SendOutputReport, FramesTheEightBytesWithReportIdZeroAndZeroPadding)
{
    ScriptedTransport transport;
    ScriptedInterface unit = Unit;
    unit.lengths = {65, 16};
    transport.interfaces = {unit};
    DeviceLink link(transport, KdmtoolIdentities);
    ASSERT_EQ(link.LocateDevice(), -1);

    link.SendOutputReport(0xFF, 0xFE, 0xFD, 0xFC, 0xFB, 0xFA, 0xF9, 0xF8);
    ASSERT_EQ(transport.writes.size(), 1u);
    EXPECT_EQ(transport.writes[0], (Bytes{0, 0xFF, 0xFE, 0xFD, 0xFC, 0xFB, 0xFA, 0xF9, 0xF8, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(SendOutputReport, CommandReportKeepsWhatTheLastCommandLeft)
{
    ScriptedTransport transport;
    transport.interfaces = {Unit};
    DeviceLink link(transport, KdmtoolIdentities);
    ASSERT_EQ(link.LocateDevice(), -1);
    EXPECT_EQ(link.CommandReport, (CommandBytes8{})); // zero at start

    link.CommandReport = {1, 0, 0x00, 0x80, 0x0E, 0x10, 0x00, 0x00};
    link.SendOutputReport(link.CommandReport);
    link.CommandReport[0] = code(Command::RemoteKey);
    link.CommandReport[1] = 5;
    link.SendOutputReport(link.CommandReport);

    ASSERT_EQ(transport.writes.size(), 2u);
    EXPECT_EQ(transport.writes[1], (Bytes{0, 19, 5, 0x00, 0x80, 0x0E, 0x10, 0x00, 0x00}));
}

TEST(ReceiveInputReport, SuccessiveReceivesTakeSuccessiveReportsInFreshBuffers)
{
    ScriptedTransport transport;
    transport.interfaces = {Unit};
    DeviceLink link(transport, KdmtoolIdentities);
    ASSERT_EQ(link.LocateDevice(), -1);
    transport.onWrite = [&](const Bytes &) {
        Bytes full(65, 0xAA);
        full[0] = 0;
        transport.replies.push_back(full);
        transport.replies.push_back(Bytes{0, 1, 2, 3}); // a short report
    };

    link.SendOutputReport(21, 2, 0, 0, 0, 0, 0, 0);
    link.ReceiveInputReport();
    EXPECT_EQ(link.ReplyReport()[64], 0xAA);
    link.ReceiveInputReport();
    Bytes expected(65, 0);
    expected[1] = 1, expected[2] = 2, expected[3] = 3;
    EXPECT_EQ(link.ReplyReport(), expected); // nothing left of the first report
}

TEST(ReceiveInputReport, TimeOutLeavesAnAllZeroReplyAfterOneSecondAtMost)
{
    ScriptedTransport transport;
    transport.interfaces = {Unit};
    DeviceLink link(transport, KdmtoolIdentities);
    ASSERT_EQ(link.LocateDevice(), -1);
    transport.replies.push_back(reply({9, 9, 9}));
    link.ReceiveInputReport();
    ASSERT_EQ(link.ReplyReport()[1], 9);
    EXPECT_TRUE(link.replyArrived());

    link.ReceiveInputReport();
    EXPECT_TRUE(allZero(link.ReplyReport()));
    EXPECT_FALSE(link.replyArrived());
    EXPECT_EQ(transport.readTimeouts.back(), std::chrono::milliseconds(1000));

    // A report of zeros (a black line) is a reply all the same.
    transport.replies.push_back(reply({}));
    link.ReceiveInputReport();
    EXPECT_TRUE(allZero(link.ReplyReport()));
    EXPECT_TRUE(link.replyArrived());
}

TEST(ReceiveInputReport, ReplyIsAlwaysLongEnoughForSixtyFourReplyBytes)
{
    ScriptedTransport transport;
    ScriptedInterface unit = Unit;
    unit.lengths = {9, 9};
    transport.interfaces = {unit};
    transport.replies.push_back(Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8});
    DeviceLink link(transport, KdmtoolIdentities);
    ASSERT_EQ(link.LocateDevice(), -1);

    link.ReceiveInputReport();
    ASSERT_GE(link.ReplyReport().size(), 65u);
    EXPECT_EQ(link.ReplyReport()[8], 8);
    EXPECT_EQ(link.ReplyReport()[64], 0);
}

// A reply that comes after its receive gave up belongs to the earlier command;
// the next command's receive must get its own reply, not that one.
TEST(ReceiveInputReport, LateReplyIsDiscardedWhenTheNextCommandGoesOut)
{
    ScriptedTransport transport;
    transport.interfaces = {Unit};
    DeviceLink link(transport, KdmtoolIdentities);
    ASSERT_EQ(link.LocateDevice(), -1);

    link.SendOutputReport(16, 0, 0x40, 0x12, 0, 0, 0, 0);
    link.ReceiveInputReport(); // times out
    EXPECT_TRUE(allZero(link.ReplyReport()));
    transport.replies.push_back(reply({0xA1})); // ...and the answer arrives late

    transport.onWrite = [&](const Bytes &) { transport.replies.push_back(reply({0xB2})); };
    link.SendOutputReport(16, 0, 0x48, 0x12, 0, 0, 0, 0);
    link.ReceiveInputReport();
    EXPECT_EQ(link.ReplyReport()[1], 0xB2);
}

// A unit unplugged and plugged in again is found again by the next send,
// with UnitFound -1 throughout.
TEST(ReceiveInputReport, UnpluggedUnitGivesZerosAndIsFoundAgainWhenBack)
{
    ScriptedTransport transport;
    transport.interfaces = {Unit};
    DeviceLink link(transport, KdmtoolIdentities);
    ASSERT_EQ(link.LocateDevice(), -1);
    transport.replies.push_back(reply({1, 2, 3}));
    transport.unplugged = true;

    link.SendOutputReport(2, 0, 0, 0, 0, 0, 0, 0);
    link.ReceiveInputReport();
    EXPECT_TRUE(allZero(link.ReplyReport()));
    EXPECT_FALSE(link.replyArrived());
    EXPECT_EQ(link.UnitFound(), -1);
    EXPECT_EQ(transport.openHandles(), 0) << "the handles of the gone unit are closed";

    transport.unplugged = false; // plugged in again
    transport.onWrite = [&transport](const Bytes &report) { transport.replies.push_back(reply({report[1], report[2]})); };
    link.SendOutputReport(19, 5, 0, 0, 0, 0, 0, 0);
    link.ReceiveInputReport();
    // Searched at the failed write (the unit was still unplugged) and at this send.
    EXPECT_EQ(transport.enumerations, 3);
    EXPECT_EQ(link.ReplyReport()[1], 0x13);
    EXPECT_EQ(link.UnitFound(), -1);
    EXPECT_EQ(transport.openHandles(), 2);
}

// A read that fails says the unit has gone as a failed write does: its
// handles are closed at once, a flash stream knows that nothing more reaches
// the unit, and the next send after the stream finds the unit again.
TEST(ReceiveInputReport, AFailedReadMarksTheUnitGone)
{
    ScriptedTransport transport;
    transport.interfaces = {Unit};
    DeviceLink link(transport, KdmupdateIdentities);
    ASSERT_EQ(link.LocateDevice(), -1);
    transport.onWrite = [&transport](const Bytes &) { transport.unplugged = true; }; // pulled out after the write
    {
        std::optional<DeviceLink::Exclusive> stream = link.claimExclusive();
        ASSERT_TRUE(stream);
        stream->SendOutputReport({6, 0, 0, 0x0F, 0, 0x10, 0, 0});
        EXPECT_FALSE(stream->unitGone());
        stream->ReceiveInputReport();
        EXPECT_TRUE(stream->unitGone());
        EXPECT_FALSE(link.replyArrived());
        EXPECT_EQ(transport.openHandles(), 0) << "the handles of the gone unit are closed";
    }
    transport.unplugged = false;
    transport.onWrite = {};
    transport.failWritesOfHandlesOpenedBefore = transport.opens.size(); // the old handles stay dead
    link.SendOutputReport(19, 5, 0, 0, 0, 0, 0, 0);
    ASSERT_EQ(transport.writes.size(), 2u);
    EXPECT_EQ(transport.writes[1][1], 19);
}

// A unit replaced between two key presses: the write to the gone unit fails,
// the link finds the unit that is there now and the press reaches it.
TEST(SendOutputReport, AFailedWriteFindsTheUnitPluggedInAgain)
{
    ScriptedTransport transport;
    transport.interfaces = {Unit};
    DeviceLink link(transport, KdmtoolIdentities);
    ASSERT_EQ(link.LocateDevice(), -1);
    transport.failWritesOfHandlesOpenedBefore = transport.opens.size(); // the old handles are dead

    link.SendOutputReport(19, 5, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(transport.enumerations, 2);
    ASSERT_EQ(transport.writes.size(), 1u);
    EXPECT_EQ(transport.writes[0][2], 5);
}

// Inside a flash stream a unit that comes back is not looked for: it would
// take the rest of the stream as commands.
TEST(SendOutputReport, NoSearchInsideAFlashStream)
{
    ScriptedTransport transport;
    transport.interfaces = {Unit};
    DeviceLink link(transport, KdmtoolIdentities);
    ASSERT_EQ(link.LocateDevice(), -1);
    {
        std::optional<DeviceLink::Exclusive> stream = link.claimExclusive();
        ASSERT_TRUE(stream);
        transport.unplugged = true;
        stream->SendOutputReport({1, 0, 0, 0, 0, 8, 0, 0});
        transport.unplugged = false;
        stream->SendOutputReport({0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA});
        EXPECT_EQ(transport.enumerations, 1);
        EXPECT_TRUE(transport.writes.empty());
    }
    link.SendOutputReport(19, 5, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(transport.enumerations, 2);
    ASSERT_EQ(transport.writes.size(), 1u);
    EXPECT_EQ(transport.writes[0][1], 19);
}

TEST(CloseHandles, NothingReachesTheUnitAfterwardsAndNoSearchIsMade)
{
    ScriptedTransport transport;
    transport.interfaces = {Unit};
    DeviceLink link(transport, KdmtoolIdentities);
    ASSERT_EQ(link.LocateDevice(), -1);

    link.CloseHandles();
    EXPECT_EQ(transport.openHandles(), 0);
    link.SendOutputReport(15, 0, 0, 0, 0, 0, 0, 0);
    link.ReceiveInputReport();
    EXPECT_TRUE(transport.writes.empty());
    EXPECT_TRUE(transport.readTimeouts.empty());
    EXPECT_EQ(transport.enumerations, 1);
}

TEST(Exclusive, OnlyTheHolderReachesTheUnit)
{
    ScriptedTransport transport;
    transport.interfaces = {Unit};
    DeviceLink link(transport, KdmtoolIdentities);
    ASSERT_EQ(link.LocateDevice(), -1);
    transport.onWrite = [&](const Bytes &) { transport.replies.push_back(reply({0x77})); };

    {
        std::optional<DeviceLink::Exclusive> stream = link.claimExclusive();
        ASSERT_TRUE(stream);
        EXPECT_TRUE(link.isClaimed());
        EXPECT_FALSE(link.claimExclusive()); // a second stream cannot start inside the first

        stream->SendOutputReport({1, 0, 0, 0x80, 0x0E, 8, 0, 0});
        link.SendOutputReport(19, 5, 0, 0, 0, 0, 0, 0); // a remote key in the middle
        link.ReceiveInputReport();
        EXPECT_TRUE(allZero(link.ReplyReport()));
        EXPECT_FALSE(link.replyArrived()); // though the stream's reply waits
        stream->SendOutputReport({0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3, 4});
        stream->ReceiveInputReport();
        EXPECT_EQ(link.ReplyReport()[1], 0x77);
    }
    EXPECT_FALSE(link.isClaimed());
    ASSERT_EQ(transport.writes.size(), 2u);
    EXPECT_EQ(transport.writes[1][1], 0xDE);

    link.SendOutputReport(19, 5, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(transport.writes.size(), 3u);
}

TEST(Exclusive, MovedHolderReleasesOnce)
{
    ScriptedTransport transport;
    DeviceLink link(transport, KdmtoolIdentities);
    std::optional<DeviceLink::Exclusive> first = link.claimExclusive();
    ASSERT_TRUE(first);
    {
        DeviceLink::Exclusive moved(std::move(*first));
        first.reset(); // the moved-from holder lets nothing go
        EXPECT_TRUE(link.isClaimed());
    }
    EXPECT_FALSE(link.isClaimed());
}

// --- other programs on the same unit -------------------------------------------

using Events = std::vector<std::string>;
const std::string HoldWaitEvent = "hold " + std::to_string(DeviceLink::HoldWait.count());

struct TwoPrograms : testing::Test {
    TwoPrograms()
    {
        transport.interfaces = {Unit};
        transport.onWrite = [this](const Bytes &) { transport.replies.push_back(reply({0x77})); };
    }
    ScriptedTransport transport;
    DeviceLink link{transport, KdmtoolIdentities};
};

// Each exchange keeps the unit from other programs from its send to the end
// of its receive; a command without a reply ends its exchange at once, so it
// never keeps another program waiting for a receive that does not come.
TEST_F(TwoPrograms, EachExchangeIsMarkedFromItsSendToTheEndOfItsReceive)
{
    exchangeCommandReport(link);
    EXPECT_EQ(transport.lockEvents, (Events{"begin", "end"}));

    transport.lockEvents.clear();
    link.SendOutputReport({0x12, 0, 0, 0, 0, 0, 0, 0}, DeviceLink::Reply::None);
    EXPECT_EQ(transport.lockEvents, (Events{"begin", "end"}));

    // A line read: one command, a series of receives, each its own mark once
    // the first has ended.
    transport.lockEvents.clear();
    transport.onWrite = [this](const Bytes &) {
        for (int i = 0; i < 3; ++i)
            transport.replies.push_back(reply({static_cast<std::uint8_t>(i)}));
    };
    link.SendOutputReport({0x0A, 3, 0, 0, 0, 0, 0, 0});
    for (int i = 0; i < 3; ++i) {
        link.ReceiveInputReport();
        EXPECT_EQ(link.ReplyReport()[1], i);
    }
    EXPECT_EQ(transport.lockEvents, (Events{"begin", "end", "begin", "end", "begin", "end"}));
    EXPECT_FALSE(link.heldElsewhere());
}

TEST_F(TwoPrograms, WhileAnotherProgramHoldsTheUnitNothingGoesOutAndTheReplyIsZeroAtOnce)
{
    ASSERT_EQ(link.LocateDevice(), -1);
    transport.replies.push_back(reply({0x55})); // the other program's report, copied to every reader
    transport.heldByOther = OtherProcess{4242};

    link.SendOutputReport(19, 5, 0, 0, 0, 0, 0, 0);
    transport.heldByOther.reset(); // lets go before the receive: what waits is still the other's
    link.ReceiveInputReport();
    EXPECT_TRUE(transport.writes.empty());
    EXPECT_TRUE(transport.readTimeouts.empty()); // neither waited nor took the other's report
    EXPECT_TRUE(allZero(link.ReplyReport()));
    EXPECT_FALSE(link.replyArrived());
    EXPECT_EQ(link.heldElsewhere(), OtherProcess{4242});

    // Commands reach the unit again; what was refused is still told.
    exchangeCommandReport(link);
    ASSERT_EQ(transport.writes.size(), 1u);
    EXPECT_EQ(link.ReplyReport()[1], 0x77); // the stale report was discarded first
    EXPECT_EQ(link.heldElsewhere(), OtherProcess{4242});
}

TEST_F(TwoPrograms, AFlashStreamHoldsTheUnitOnceFromItsFirstSendToItsEnd)
{
    {
        const DeviceLink::UnitHold run = link.holdUnit(); // an update run
        EXPECT_TRUE(transport.lockEvents.empty());        // taken when the unit is there to take
        exchangeCommandReport(link);
        {
            std::optional<DeviceLink::Exclusive> stream = link.claimExclusive();
            ASSERT_TRUE(stream);
            stream->SendOutputReport({1, 0, 0, 0x80, 0x0E, 8, 0, 0});
            stream->ReceiveInputReport();
            EXPECT_FALSE(stream->refused());
        }
        exchangeCommandReport(link); // between two records
        EXPECT_EQ(transport.lockEvents, (Events{HoldWaitEvent}));
    }
    EXPECT_EQ(transport.lockEvents, (Events{HoldWaitEvent, "release"}));
    EXPECT_EQ(transport.writes.size(), 3u);
}

// An exchange left open by a send whose receive never came is ended before
// the hold is taken: the system would convert the lock by dropping it first.
TEST_F(TwoPrograms, AnOpenExchangeEndsBeforeTheHoldIsTaken)
{
    link.SendOutputReport(19, 5, 0, 0, 0, 0, 0, 0);
    std::optional<DeviceLink::Exclusive> stream = link.claimExclusive();
    stream->SendOutputReport({1, 0, 0, 0, 0, 8, 0, 0});
    EXPECT_EQ(transport.lockEvents, (Events{"begin", "end", HoldWaitEvent}));
}

// A stream that could not hold the unit never reaches it, not even after the
// other program let go: its data reports would arrive as commands.
TEST_F(TwoPrograms, AHoldRefusedOnceRefusesEverythingUntilItEnds)
{
    transport.heldByOther = OtherProcess{0};
    {
        std::optional<DeviceLink::Exclusive> stream = link.claimExclusive();
        ASSERT_TRUE(stream);
        stream->SendOutputReport({1, 0, 0, 0x80, 0x0E, 8, 0, 0});
        EXPECT_TRUE(stream->refused());
        transport.heldByOther.reset();
        for (int i = 0; i < 4; ++i)
            stream->SendOutputReport({0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA});
        stream->ReceiveInputReport();
        EXPECT_TRUE(allZero(link.ReplyReport()));
        EXPECT_TRUE(transport.writes.empty());
    }
    EXPECT_EQ(transport.lockEvents, (Events{HoldWaitEvent})); // nothing taken, nothing to release
    EXPECT_EQ(link.heldElsewhere(), OtherProcess{0});

    exchangeCommandReport(link);
    EXPECT_EQ(transport.writes.size(), 1u);
}

// Between two records of a run the unit may be re-plugged: the new handle is
// held afresh.
TEST_F(TwoPrograms, AUnitPluggedInAgainDuringARunIsHeldAgain)
{
    const DeviceLink::UnitHold run = link.holdUnit();
    exchangeCommandReport(link);
    transport.failWritesOfHandlesOpenedBefore = transport.opens.size();
    exchangeCommandReport(link);
    EXPECT_EQ(transport.lockEvents, (Events{HoldWaitEvent, HoldWaitEvent}));
    EXPECT_EQ(transport.writes.size(), 2u);
}

// A search while the unit is held keeps the hold: the unit is neither let go
// nor opened afresh.
TEST_F(TwoPrograms, ALocateDeviceDuringARunKeepsTheHold)
{
    const DeviceLink::UnitHold run = link.holdUnit();
    exchangeCommandReport(link);
    ASSERT_EQ(link.LocateDevice(), -1);
    exchangeCommandReport(link);
    EXPECT_EQ(transport.lockEvents, (Events{HoldWaitEvent}));
    EXPECT_EQ(transport.opens.size(), 2u);
    EXPECT_EQ(transport.writes.size(), 2u);
}

// The last reports of another program's exchange may still be on their way
// when the unit is taken; they are discarded before the first command.
TEST_F(TwoPrograms, ReportsOfAnotherProgramStillArrivingAreDiscardedOnceTheUnitIsHeld)
{
    transport.shared = true;
    ASSERT_EQ(link.LocateDevice(), -1);
    transport.replies = {reply({1}), reply({2}), reply({3})};
    std::optional<DeviceLink::Exclusive> stream = link.claimExclusive();
    stream->SendOutputReport({0x12, 0, 0, 0, 0, 0, 0, 0});
    stream->ReceiveInputReport();
    EXPECT_EQ(link.ReplyReport()[1], 0x77);
    EXPECT_NE(std::find(transport.readTimeouts.begin(), transport.readTimeouts.end(), std::chrono::milliseconds(20)),
              transport.readTimeouts.end());
}

} // namespace
} // namespace kdm
