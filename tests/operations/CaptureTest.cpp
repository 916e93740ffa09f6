// The capture operations on a simulated unit, without the capture window:
// the preparation, a whole frame with its progress, and every way a capture
// can end short.
#include "operations/Capture.h"

#include "sim/TestPicture.h"
#include "support/OutcomeMatchers.h"
#include "support/TraceReports.h"
#include "support/UnitFixture.h"

#include <gtest/gtest.h>

namespace kdm::operations {
namespace {

using sequence::ErrorKind;
using test::failureOf;

TEST(CaptureOperation, AWholeFrameArrivesPixelForPixelWithProgressByLines)
{
    test::UnitFixture f;
    f.unit().setInputFrame({200, 150});
    ASSERT_EQ(failureOf(prepareCapture(f.link)), std::nullopt);
    CaptureState state;
    ASSERT_EQ(failureOf(captureFrame(f.link, f.host, state)), std::nullopt);

    EXPECT_EQ(state.captureGeometry.CaptureWidth, 200);
    EXPECT_EQ(state.captureGeometry.CaptureHeight, 150);
    ASSERT_EQ(state.FrameBuffer.size(), 200u * 150u * 3u);
    for (const auto &[x, y] : {std::pair{0, 0}, {199, 0}, {57, 99}, {199, 149}}) {
        const sim::Rgb expected = sim::testPicture(x, y, 200, 150);
        const std::size_t at = (std::size_t(y) * 200 + std::size_t(x)) * 3;
        EXPECT_EQ((sim::Rgb{state.FrameBuffer[at + 2], state.FrameBuffer[at + 1], state.FrameBuffer[at]}), expected)
            << x << ", " << y;
    }
    EXPECT_EQ(f.statuses.back(), "画面情報：水平SIZE= 200dot , 垂直SIZE= 150dot , RGB\u3000" "24bit");
    ASSERT_EQ(f.progress.size(), 150u);
    EXPECT_EQ(f.progress.front().done, 1u);
    EXPECT_DOUBLE_EQ(f.progress.back().whole, 1.0);
    EXPECT_EQ(failureOf(endCapture(f.link, 0)), std::nullopt);
}

// Every way a capture ends short, told by its kind (faults count the output
// reports: FrameInfo is the first, then one LineRead a line); the frame held before is
// kept whole whenever no new frame began.
TEST(CaptureOperation, EachShortEndHasItsKind)
{
    struct Case {
        const char *what;
        std::function<void(test::UnitFixture &)> arrange;
        ErrorKind kind;
        bool newFrameBegun;
    };
    const Case cases[] = {
        {"no input picture", [](test::UnitFixture &f) { f.unit().setInputFrame({0, 0}); }, ErrorKind::WrongAnswer,
         false},
        {"a unit that is gone", [](test::UnitFixture &f) { f.transport.addFault({sim::Fault::Kind::VanishAfter, 0}); },
         ErrorKind::NoAnswer, false},
        {"a unit that goes midway", [](test::UnitFixture &f) { f.transport.addFault({sim::Fault::Kind::VanishAfter, 50}); },
         ErrorKind::NoAnswer, true},
        {"a stop after the third line", [](test::UnitFixture &f) { f.stopAtEvent = 3; }, ErrorKind::Interrupted, true},
        {"another program holds the unit", [](test::UnitFixture &f) { f.transport.setHeldBy(OtherProcess{5}); },
         ErrorKind::HeldElsewhere, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        test::UnitFixture f;
        f.unit().setInputFrame({200, 150});
        c.arrange(f);
        CaptureState state;
        state.FrameBuffer = {1, 2, 3};
        const Finished outcome = captureFrame(f.link, f.host, state);
        ASSERT_EQ(failureOf(outcome), c.kind);
        EXPECT_FALSE(outcome.error().text.empty());
        EXPECT_EQ(state.FrameBuffer == std::vector<std::uint8_t>({1, 2, 3}), !c.newFrameBegun);
    }
}

// Another program's hold that begins midway refuses the lines after it; a
// stop asked for after the first refused line is still told as the stop it
// was (the next line would have found the unit silent).
TEST(CaptureOperation, AStopStaysAStopWhenAHoldBeganMidway)
{
    test::UnitFixture f;
    f.unit().setInputFrame({200, 150});
    f.transport.setHeldBy(OtherProcess{9}, 20); // from the 19th line's LineRead on
    f.stopAtEvent = 19; // the event point after line 19, the first refused
    CaptureState state;
    EXPECT_EQ(failureOf(captureFrame(f.link, f.host, state)), ErrorKind::Interrupted);

    test::UnitFixture held;
    held.unit().setInputFrame({200, 150});
    held.transport.setHeldBy(OtherProcess{9}, 20);
    EXPECT_EQ(failureOf(captureFrame(held.link, held.host, state)), ErrorKind::HeldElsewhere);
    EXPECT_EQ(test::sentReports(held.transport, Command::LineRead).size(), 18u);
}

TEST(CaptureOperation, PreparationTellsASelectionOtherThanB2FromASilentUnit)
{
    test::UnitFixture wrong;
    wrong.unit().setFpgaSelection(1);
    EXPECT_EQ(failureOf(prepareCapture(wrong.link)), ErrorKind::WrongAnswer);

    sim::SimTransport::Options absent;
    absent.present = false;
    test::UnitFixture silent(KdmtoolIdentities, absent);
    EXPECT_EQ(failureOf(prepareCapture(silent.link)), ErrorKind::NoAnswer);
}

// REC's pauses are its host's ticks: one after the first step, four after the second.
TEST(CaptureOperation, RecordPausesOnTheHostsTicks)
{
    test::UnitFixture f;
    sequence::DirectHost host(nullptr, CaptureTick);
    std::vector<std::chrono::milliseconds> pauses;
    host.sleep = [&pauses](std::chrono::milliseconds duration) { pauses.push_back(duration); };
    ASSERT_EQ(failureOf(recordIntoSlot(f.link, host, 1)), std::nullopt);
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{CaptureTick, 4 * CaptureTick}));
    EXPECT_EQ(test::sentReports(f.transport, Command::ImageMemory).size(), 3u);
}

} // namespace
} // namespace kdm::operations
