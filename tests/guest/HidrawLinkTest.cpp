// The device link on the system's real HID stack: hidapi, hidraw, the report
// descriptor in sysfs, and a unit behind the kernel's uhid. These tests need
// /dev/uhid and run inside the throw-away guest (tests/vm/run-in-guest).
#include "UhidUnitProcess.h"
#include "UnitTrace.h"

#include "devicelink/DeviceLink.h"
#include "devicelink/HidapiTransport.h"
#include "protocol/UnitProtocol.h"
#include "sim/SimTransport.h"
#include "sim/SimulatedUnit.h"
#include "support/FlashWire.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace kdm {
namespace {

using test::UhidUnitProcess;
using Clock = std::chrono::steady_clock;

// Copies the reply's payload without byte 0, the report ID, so it can be compared with the unit's
// trace lines and with the reference unit's payloads. It reads 1 + ReplyPayloadBytes bytes and so
// expects a reply at least that long; the tests check that it is 65 bytes.
std::vector<std::uint8_t> replyBytes(const DeviceLink &link)
{
    const std::vector<std::uint8_t> &reply = link.ReplyReport();
    return {reply.begin() + 1, reply.begin() + 1 + ReplyPayloadBytes};
}

// True for an empty vector as well. Used on the whole reply, report ID included, after a receive
// that timed out.
bool allZero(const std::vector<std::uint8_t> &bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t byte) { return byte == 0; });
}

// Formats bytes the way the unit process writes its trace, so whole lines can be compared as text;
// out picks an OUT line, otherwise an IN line.
std::string traced(bool out, std::vector<std::uint8_t> bytes)
{
    return sim::traceLine(sim::TraceEntry{out, std::move(bytes)});
}

// Only the eight command bytes, with no zero padding. It therefore matches the unit's OUT line
// only while the output report is 9 bytes long, which is the default unit's length.
std::string tracedOut(const CommandBytes8 &bytes)
{
    return traced(true, {bytes.begin(), bytes.end()});
}

// The OUT and IN lines of a unit's trace, in order.
std::vector<std::string> reports(const UhidUnitProcess &unit)
{
    // rfind with position 0 is a prefix test: every line except those starting "OUT " or "IN " is
    // dropped, including the open and close lines.
    std::vector<std::string> lines = unit.trace();
    std::erase_if(lines,
                  [](const std::string &line) { return line.rfind("OUT ", 0) != 0 && line.rfind("IN ", 0) != 0; });
    return lines;
}

// The figure goes to stdout for a reader and into the test's recorded properties for tools. The
// property keeps std::to_string's six decimals, while the printed line rounds to one.
void printFigure(const char *name, double value, const char *unit)
{
    std::printf("%s: %.1f %s\n", name, value, unit);
    testing::Test::RecordProperty(name, std::to_string(value));
}

// Each test gets its own HidapiTransport. A fatal assertion in SetUp keeps gtest from running the
// test body when /dev/uhid is absent.
class OnHidraw : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(std::filesystem::exists("/dev/uhid"))
            << "these tests need the kernel's uhid: run them through tests/vm/run-in-guest";
    }

    HidapiTransport transport;
};

TEST_F(OnHidraw, DiscoveryAcceptsOnlyTheProgramsIdentities)
{
    // accepted is the identity list given to the link. found is what both LocateDevice and
    // UnitFound are expected to report.
    struct Case {
        const char *name;
        std::span<const UsbIdentity> accepted;
        const char *unitIdentity; // nullptr: no unit attached
        bool found;
    };
    for (const Case &c : {
             Case{"no unit", KdmtoolIdentities, nullptr, false},
             Case{"kdmtool, the unit", KdmtoolIdentities, "17a7:0002", true},
             Case{"kdmtool, the loader identity", KdmtoolIdentities, "04d8:0001", false},
             Case{"kdmupdate, the unit", KdmupdateIdentities, "17a7:0002", true},
             Case{"kdmupdate, the loader identity", KdmupdateIdentities, "04d8:0001", true},
             Case{"kdmupdate, another product of the vendor", KdmupdateIdentities, "17a7:0003", false},
         }) {
        SCOPED_TRACE(c.name);
        // Constructed inside the loop, so each case's unit process is gone before the next case
        // starts.
        std::optional<UhidUnitProcess> unit;
        if (c.unitIdentity) {
            unit.emplace(std::vector<std::string>{"--identity", c.unitIdentity});
            ASSERT_TRUE(unit->ready()) << unit->error();
        }
        // Built after the unit exists, so the link's discovery can see the unit's node.
        DeviceLink link(transport, c.accepted);

        // The link reports success as -1 and failure as 0, not as 1 and 0.
        EXPECT_EQ(link.LocateDevice(), c.found ? -1 : 0);
        EXPECT_EQ(link.UnitFound(), c.found ? -1 : 0);
        if (!unit)
            continue;
        if (c.found) {
            // 65 is the input length and 9 the output length: one report ID byte plus the payload.
            EXPECT_EQ(link.UnitCaps(), (ReportLengths{65, 9}));
            // An exchange is sent before the openings are read, so that the unit's trace already
            // holds its OPEN line.
            link.SendOutputReport(code(Command::PresenceQuery), 0, 0, 0, 0, 0, 0, 0);
            link.ReceiveInputReport();
            EXPECT_EQ(unit->openings(), std::vector<std::string>{"OPEN"}) << "the unit stays open";
        } else {
            // Stopping the unit first makes its trace complete, so an empty opening list really
            // means no opening ever happened.
            ASSERT_EQ(unit->stop(), 0);
            EXPECT_TRUE(unit->openings().empty()) << "an interface of another identity is never opened";
        }
    }
}

TEST_F(OnHidraw, OfTwoUnitsTheFirstEnumeratedIsOpenedAndTheOtherNever)
{
    UhidUnitProcess a;
    ASSERT_TRUE(a.ready()) << a.error();
    UhidUnitProcess b;
    ASSERT_TRUE(b.ready()) << b.error();
    std::vector<std::string> paths;
    for (const InterfaceInfo &interface : transport.enumerate())
        paths.push_back(interface.path);
    const auto positionA = std::find(paths.begin(), paths.end(), a.node());
    const auto positionB = std::find(paths.begin(), paths.end(), b.node());
    ASSERT_NE(positionA, paths.end());
    ASSERT_NE(positionB, paths.end());
    // Enumeration order decides which unit the link should open, so the expectations follow the
    // two nodes' positions in the list.
    UhidUnitProcess &first = positionA < positionB ? a : b;
    UhidUnitProcess &second = positionA < positionB ? b : a;

    DeviceLink link(transport, KdmtoolIdentities);
    ASSERT_EQ(link.LocateDevice(), -1);
    const CommandBytes8 key{code(Command::RemoteKey), 0x07, 0, 0, 0, 0, 0, 0};
    link.SendOutputReport(key);
    link.ReceiveInputReport();

    // Byte 1 echoes the command and byte 2 its first argument, which shows that the reply came
    // from a unit that handled the key.
    EXPECT_EQ(link.ReplyReport()[1], code(Command::RemoteKey));
    EXPECT_EQ(link.ReplyReport()[2], 0x07);
    EXPECT_EQ(first.traceLines("OUT"), std::vector<std::string>{tracedOut(key)});
    // Stopped before its openings are read, so that a late opening would still show.
    ASSERT_EQ(second.stop(), 0);
    EXPECT_TRUE(second.openings().empty());
}

TEST_F(OnHidraw, CommandsAndRepliesCrossUnchanged)
{
    UhidUnitProcess unit;
    ASSERT_TRUE(unit.ready()) << unit.error();
    // KdmupdateIdentities accepts the unit's identity too, as the discovery cases show.
    DeviceLink link(transport, KdmupdateIdentities);
    ASSERT_EQ(link.LocateDevice(), -1);

    std::vector<std::string> expected;
    std::vector<std::vector<std::uint8_t>> replies;
    for (const CommandBytes8 &command : {CommandBytes8{code(Command::PresenceQuery), 0, 0, 0, 0, 0, 0, 0},
                                         CommandBytes8{code(Command::RemoteKey), 0x1F, 0xA5, 0x5A, 1, 2, 3, 0xFF}}) {
        link.SendOutputReport(command);
        link.ReceiveInputReport();
        ASSERT_EQ(link.ReplyReport().size(), 65u);
        EXPECT_EQ(link.ReplyReport()[0], 0) << "report ID of a unit without report IDs";
        replies.push_back(replyBytes(link));
        expected.push_back(tracedOut(command));
        // Expected trace lines alternate: each command's OUT line, then an IN line holding the
        // payload the link received.
        expected.push_back(traced(false, replies.back()));
    }
    EXPECT_EQ(reports(unit), expected);
    // The unit answered each: its presence bytes, then the key echoed back.
    EXPECT_EQ(std::vector<std::uint8_t>(replies[0].begin(), replies[0].begin() + 4),
              (std::vector<std::uint8_t>{'K', 'D', 'M', '9'}));
    EXPECT_EQ(replies[1][0], code(Command::RemoteKey));
    EXPECT_EQ(replies[1][1], 0x1F);
}

TEST_F(OnHidraw, ALineReadArrivesAsItsSeriesOfReports)
{
    UhidUnitProcess unit;
    ASSERT_TRUE(unit.ready()) << unit.error();
    DeviceLink link(transport, KdmtoolIdentities);
    ASSERT_EQ(link.LocateDevice(), -1);
    // Run alongside the real unit, this in-process instance gives the payloads the uhid unit
    // should send for the same commands.
    sim::SimulatedUnit reference; // what the unit sends, computed in-process

    const CommandBytes8 frameInfo{code(Command::FrameInfo), 0, 0, 0, 0, 0, 0, 0};
    const sim::InputPayload frame = reference.receive(frameInfo).at(0);
    link.SendOutputReport(frameInfo);
    link.ReceiveInputReport();
    ASSERT_EQ(replyBytes(link), std::vector<std::uint8_t>(frame.begin(), frame.end()));

    // The width is little-endian in the first two payload bytes.
    const int width = frame[0] | (frame[1] << 8);
    // Ceiling division of the line's width * 3 bytes over the payload size. For example, width 100
    // gives 300 bytes, and with 64 payload bytes per report that is (300 + 63) / 64 = 5 reports.
    // The count is sent as one byte.
    const auto reportsPerLine = static_cast<std::uint8_t>((width * 3 + ReplyPayloadBytes - 1) / ReplyPayloadBytes);
    const CommandBytes8 lineRead{code(Command::LineRead), reportsPerLine, 0, 0, 0, 0, 0, 0};
    const std::vector<sim::InputPayload> line = reference.receive(lineRead);
    ASSERT_EQ(line.size(), reportsPerLine);
    link.SendOutputReport(lineRead);
    // One send, then one receive per report: each receive must yield the next report of the
    // series, in order.
    for (std::size_t k = 0; k < line.size(); ++k) {
        link.ReceiveInputReport();
        ASSERT_EQ(replyBytes(link), std::vector<std::uint8_t>(line[k].begin(), line[k].end())) << "report " << k;
    }
}

TEST_F(OnHidraw, ExchangesInARowEachGetTheirOwnReply)
{
    UhidUnitProcess unit;
    ASSERT_TRUE(unit.ready()) << unit.error();
    DeviceLink link(transport, KdmtoolIdentities);
    ASSERT_EQ(link.LocateDevice(), -1);

    std::vector<double> microseconds;
    for (int i = 0; i < 400; ++i) {
        // Bytes 1 and 2 carry i's low and high bytes, so each reply can be tied to its own
        // exchange. For i = 300 they are 0x2C and 0x01.
        const CommandBytes8 key{
            code(Command::RemoteKey), static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8), 0, 0, 0, 0, 0};
        const Clock::time_point start = Clock::now();
        link.SendOutputReport(key);
        link.ReceiveInputReport();
        // Timed from before the send to after the receive: one full round trip through hidraw and
        // the unit process.
        microseconds.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        // A reply left over from an earlier exchange would echo an earlier i and fail here.
        ASSERT_EQ(replyBytes(link)[1], key[1]) << "exchange " << i;
        ASSERT_EQ(replyBytes(link)[2], key[2]) << "exchange " << i;
    }
    // nth_element only places the middle element. With 400 samples that is index 200, the upper of
    // the two middle values.
    std::nth_element(microseconds.begin(), microseconds.begin() + microseconds.size() / 2, microseconds.end());
    printFigure("hidraw_link_exchange_us", microseconds[microseconds.size() / 2], "us (median)");
}

TEST_F(OnHidraw, ASilentUnitYieldsZerosAfterTheFullWait)
{
    // --silent: the unit takes output reports but never sends an input report.
    UhidUnitProcess unit({"--silent"});
    ASSERT_TRUE(unit.ready()) << unit.error();
    DeviceLink link(transport, KdmtoolIdentities);
    ASSERT_EQ(link.LocateDevice(), -1);

    link.SendOutputReport(code(Command::RemoteKey), 3, 0, 0, 0, 0, 0, 0);
    const Clock::time_point start = Clock::now();
    link.ReceiveInputReport();
    const auto waited = std::chrono::duration<double, std::milli>(Clock::now() - start);

    // On a timeout the whole 65-byte reply, report ID included, is zero rather than left from an
    // earlier exchange.
    EXPECT_EQ(link.ReplyReport(), std::vector<std::uint8_t>(65, 0)); // report ID included
    EXPECT_GE(waited.count(), 1000.0) << "the receive must wait the whole time-out";
    ASSERT_EQ(unit.stop(), 0);
    // Checked after stop so the trace is final: the send itself went through, and only the reply
    // was missing.
    EXPECT_EQ(unit.traceLines("OUT").size(), 1u) << "the unit took the report";
    printFigure("hidraw_silent_receive_ms", waited.count(), "ms");
}

TEST_F(OnHidraw, AReplyThatComesAfterItsReceiveGaveUpIsDiscardedByTheNextSend)
{
    // --late-reply 1: the unit answers after the link's receive has already given up.
    UhidUnitProcess unit({"--late-reply", "1"});
    ASSERT_TRUE(unit.ready()) << unit.error();
    DeviceLink link(transport, KdmtoolIdentities);
    ASSERT_EQ(link.LocateDevice(), -1);

    link.SendOutputReport(code(Command::RemoteKey), 1, 0, 0, 0, 0, 0, 0);
    link.ReceiveInputReport();
    EXPECT_TRUE(allZero(link.ReplyReport()));
    // Waiting for the unit to log its late reply ensures that the reply is queued in hidraw before
    // the second send, which must throw it away.
    ASSERT_TRUE(unit.waitForTrace("IN 13 01", std::chrono::seconds(10))); // the late reply is waiting now

    link.SendOutputReport(code(Command::RemoteKey), 2, 0, 0, 0, 0, 0, 0);
    link.ReceiveInputReport();
    EXPECT_EQ(link.ReplyReport()[1], code(Command::RemoteKey));
    EXPECT_EQ(link.ReplyReport()[2], 2) << "the answer to the second key, not the late one";
}

TEST_F(OnHidraw, ReportLengthsComeFromTheDescriptorInSysfs)
{
    struct Case {
        int outputBytes;
        ReportLengths lengths;
    };
    // The fallback when no descriptor can be read is 9 out, 65 in: only the
    // descriptor gives the longer output reports.
    for (const Case &c : {Case{8, {65, 9}}, Case{16, {65, 17}}, Case{64, {65, 65}}}) {
        SCOPED_TRACE(c.outputBytes);
        UhidUnitProcess unit({"--output-bytes", std::to_string(c.outputBytes)});
        ASSERT_TRUE(unit.ready()) << unit.error();
        DeviceLink link(transport, KdmtoolIdentities);
        ASSERT_EQ(link.LocateDevice(), -1);
        EXPECT_EQ(link.UnitCaps(), c.lengths);

        const CommandBytes8 key{code(Command::RemoteKey), 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
        link.SendOutputReport(key);
        link.ReceiveInputReport();
        // Byte 2 echoes the key's first argument, so the padded report was understood whatever its
        // length.
        EXPECT_EQ(link.ReplyReport()[2], 0x11);
        // The whole output report reached the unit: the eight bytes, then zeros.
        std::vector<std::uint8_t> wire(static_cast<std::size_t>(c.outputBytes), 0);
        std::copy(key.begin(), key.end(), wire.begin());
        EXPECT_EQ(unit.traceLines("OUT"), std::vector<std::string>{traced(true, wire)});
    }
}

// Unplugged and plugged in again: the write to the gone unit fails, and the
// link finds the unit that is there now and sends to it.
TEST_F(OnHidraw, AfterTheUnitVanishesTheNextSendFindsItAgain)
{
    // Held in an optional, built in place, so the unit can be destroyed halfway through the test
    // while the link lives on.
    std::optional<UhidUnitProcess> unit(std::in_place);
    ASSERT_TRUE(unit->ready()) << unit->error();
    DeviceLink link(transport, KdmtoolIdentities);
    ASSERT_EQ(link.LocateDevice(), -1);
    EXPECT_EQ(unit->stop(), 0) << "the unit destroys its device cleanly";
    // From here the handle the link opened refers to a device that no longer exists.
    unit.reset();

    UhidUnitProcess another;
    ASSERT_TRUE(another.ready()) << another.error();
    const CommandBytes8 key{code(Command::RemoteKey), 0x05, 0, 0, 0, 0, 0, 0};
    // The write through the stale handle fails; the link finds the new node and sends the key
    // there, as the trace below shows.
    link.SendOutputReport(key);
    link.ReceiveInputReport();
    EXPECT_EQ(link.ReplyReport()[1], code(Command::RemoteKey));
    EXPECT_EQ(link.UnitFound(), -1);
    ASSERT_EQ(another.stop(), 0);
    EXPECT_EQ(another.traceLines("OUT"), std::vector<std::string>{tracedOut(key)});
}

// Two programs on one unit: kdmctl writes a file into the flash while this
// process presses a remote key every few milliseconds. From the first erase
// to the last checksum poll no key reaches the unit, the data reports arrive
// whole and in order, and the download verifies; the keys refused meanwhile
// name kdmctl's process, and before and after it the keys go through.
TEST_F(OnHidraw, NoOtherProgramsCommandReachesTheUnitDuringAFlashWrite)
{
    UhidUnitProcess unit;
    ASSERT_TRUE(unit.ready()) << unit.error();
    // 16 KiB whose byte pattern shifts every 251 bytes, so misplaced or reordered data reports
    // would change the compared bytes.
    std::vector<std::uint8_t> image(16 * 1024);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 37 + i / 251);
    // A fixed path in the temp folder, which the kdmctl child process reads by name.
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "kdm9-guest-shared.bin";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char *>(image.data()), static_cast<std::streamsize>(image.size()));

    DeviceLink link(transport, KdmtoolIdentities);
    ASSERT_EQ(link.LocateDevice(), -1);
    const CommandBytes8 key{code(Command::RemoteKey), 0x05, 0, 0, 0, 0, 0, 0};
    // A press is refused when the link says the other program's hold refused
    // it, not when its reply is late: on a busy machine a key that went out
    // may be answered after the receive has given up.
    int sent = 0;
    int answered = 0;
    int refused = 0;
    // A press counts as refused only when the link's refused-elsewhere counter rises across it.
    // Among sent presses, only those with an arrived reply count as answered.
    auto press = [&] {
        const std::uint64_t refusedBefore = link.sendsRefusedElsewhere();
        link.SendOutputReport(key);
        link.ReceiveInputReport();
        if (link.sendsRefusedElsewhere() > refusedBefore) {
            ++refused;
            EXPECT_FALSE(link.replyArrived()) << "a refused press read another program's reply";
            return;
        }
        ++sent;
        if (link.replyArrived()) {
            EXPECT_EQ(replyBytes(link)[0], code(Command::RemoteKey));
            ++answered;
        }
    };
    // Before the download starts, nothing holds the unit, so all three presses must go through.
    for (int i = 0; i < 3; ++i)
        press();
    ASSERT_EQ(sent, 3);

    QProcess download;
    download.setProcessChannelMode(QProcess::MergedChannels);
    download.start(QStringLiteral(KDM_KDMCTL_PROGRAM),
                   {QStringLiteral("download"), QString::fromStdString(file.string())});
    ASSERT_TRUE(download.waitForStarted());
    // Kept to compare with the holder the link reports later.
    const auto pid = static_cast<int>(download.processId());
    const auto deadline = Clock::now() + std::chrono::minutes(3);
    // Polls in 5 ms steps, pressing a key between them, for at most three minutes.
    while (!download.waitForFinished(5) && Clock::now() < deadline)
        press();
    ASSERT_EQ(download.state(), QProcess::NotRunning) << "kdmctl download did not end";
    const std::string output = download.readAll().toStdString();
    EXPECT_EQ(download.exitCode(), 0) << output;
    // The exact text kdmctl prints after its checksum, spelling included.
    EXPECT_NE(output.find("Chack sum="), std::string::npos) << output;
    for (int i = 0; i < 3; ++i)
        press();

    printFigure("keys_refused_during_download", refused, "presses");
    printFigure("keys_answered", answered, "presses");
    EXPECT_GT(refused, 0);
    // After the download the link still reports who held the unit, and that holder must be the
    // kdmctl process.
    ASSERT_TRUE(link.heldElsewhere());
    EXPECT_EQ(link.heldElsewhere()->pid, pid);
    ASSERT_EQ(unit.stop(), 0);
    // The unit's output reports, split into commands, each with its report number, and the
    // concatenated data payloads.
    const test::FlashWire wire = test::splitWire(test::outputReports(unit));
    // Refused presses never reach the wire, so the unit's key count equals exactly the presses
    // counted as sent.
    EXPECT_EQ(wire.count(code(Command::RemoteKey)), static_cast<std::size_t>(sent))
        << "every key that was not refused went out, no other";
    ASSERT_GE(wire.data.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), wire.data.begin()));

    // 0 stands for "not seen yet". firstErase keeps the first erase of either kind, while lastPoll
    // is overwritten and ends on the last status poll.
    std::uint64_t firstErase = 0;
    std::uint64_t lastPoll = 0;
    for (std::size_t i = 0; i < wire.commands.size(); ++i) {
        const std::uint8_t command = wire.commands[i][0];
        if ((command == code(Command::SectorErase) || command == code(Command::BlockErase)) && firstErase == 0)
            firstErase = wire.commandNumbers[i];
        if (command == code(Command::StatusPoll))
            lastPoll = wire.commandNumbers[i];
    }
    ASSERT_GT(firstErase, 0u);
    ASSERT_GT(lastPoll, firstErase);
    // The flash write's window runs from the first erase to the last poll. Every key on the wire
    // must lie strictly outside it.
    for (std::size_t i = 0; i < wire.commands.size(); ++i) {
        if (wire.commands[i][0] == code(Command::RemoteKey)) {
            EXPECT_TRUE(wire.commandNumbers[i] < firstErase || wire.commandNumbers[i] > lastPoll)
                << "a key at report " << wire.commandNumbers[i] << ", inside the download's " << firstErase << " to "
                << lastPoll;
        }
    }
    std::filesystem::remove(file);
}

} // namespace
} // namespace kdm
