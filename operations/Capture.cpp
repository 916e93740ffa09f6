/*
 * Runs the capture window's exchanges with the unit, each inside guardedExchanges. Every command
 * is built in link.CommandReport by a protocol helper and then sent. prepareCapture checks the
 * unit's FPGA selection, and captureFrame runs readFrame: FrameInfo, the size check, then LineRead
 * series that a LineAssembler turns into rows of state.FrameBuffer while CaptureView and the host
 * hear of each line. endCapture sends FreezeSet. The REC and stored-image functions each send
 * ImageMemory steps.
 */
#include "Capture.h"

#include "devicelink/RefusalGuard.h"
#include "protocol/UnitProtocol.h"
#include "sequence/Progress.h"

#include <array>

namespace kdm::operations {

namespace {

using sequence::ErrorKind;
using sequence::failure;

// Indexed by the position of a RecordSteps step, so that list can hold three steps at most.
constexpr std::array<int, 3> TicksAfterRecordStep{1, 4, 0};

} // namespace

std::string frameSizeText(const CaptureGeometry &geometry)
{
    using kdm::texts::shown;
    // "24bit" stands apart from the ideographic space's escape, so that
    // lupdate reads the escape as the compiler does.
    return shown(QT_TRANSLATE_NOOP("kdm", "画面情報：水平SIZE= ")) + std::to_string(geometry.CaptureWidth) +
           shown(QT_TRANSLATE_NOOP("kdm", "dot , 垂直SIZE= ")) + std::to_string(geometry.CaptureHeight) +
           shown(QT_TRANSLATE_NOOP("kdm", "dot , RGB\u3000"
                                          "24bit"));
}

Finished prepareCapture(DeviceLink &link)
{
    return guardedExchanges(link, [&]() -> Finished {
        // Only the FrameInfo exchange has its reply checked. The ImageMemory and remote-key
        // exchanges go unexamined.
        protocol::imageMemory(link.CommandReport, protocol::LivePicture);
        exchangeCommandReport(link);
        protocol::remoteKey(link.CommandReport, static_cast<std::uint8_t>(protocol::RemoteKeyCode::Rgb));
        exchangeCommandReport(link);
        protocol::frameInfo(link.CommandReport); // byte 1 still holds the key
        exchangeCommandReport(link);
        if (!link.replyArrived())
            return failure(ErrorKind::NoAnswer, "the unit did not answer");
        if (protocol::frameInfoReply(link.ReplyReport()).fpgaSelection != protocol::FpgaSelectionB2)
            return failure(ErrorKind::WrongAnswer,
                           "the unit's FPGA selection is not B2: set it to B2 and restart the unit");
        return sequence::Done{};
    });
}

namespace {

// captureFrame's exchanges.
Finished readFrame(DeviceLink &link, sequence::SequenceHost &host, CaptureState &state, const CaptureView &view)
{
    protocol::frameInfo(link.CommandReport);
    exchangeCommandReport(link);
    // Whether a reply came is read before the geometry is parsed. It later chooses NoAnswer over
    // WrongAnswer.
    const bool answered = link.replyArrived();
    const CaptureGeometry geometry = geometryFromFrameInfo(link.ReplyReport());
    if (!sizeAccepted(geometry)) {
        host.setStatus(kdm::texts::shown(NoPictureText));
        return answered ? failure(ErrorKind::WrongAnswer, "no input picture, or an unsuitable one (" +
                                                              std::to_string(geometry.ReportedWidth) + " x " +
                                                              std::to_string(geometry.CaptureHeight) + ")")
                        : failure(ErrorKind::NoAnswer, "the unit did not answer");
    }
    if (view.frameStarted)
        view.frameStarted(geometry);
    host.setStatus(frameSizeText(geometry));
    // One step counted in lines. Each finished line reports its count out of CaptureHeight.
    sequence::ProgressSteps progress(host, {{sequence::Progress::Step::Lines, 1}});

    // The geometry is taken over only now that the size check has passed, so
    // it always describes what FrameBuffer holds.
    state.captureGeometry = geometry;
    state.FrameBuffer.assign(frameBufferBytes(geometry), 0);
    LineAssembler assembler(geometry, state.FrameBuffer);

    // The report count per line goes into LineRead as one byte.
    const auto reports = static_cast<std::uint8_t>(reportsPerLine(geometry));
    const auto lines = static_cast<std::uint64_t>(geometry.CaptureHeight);
    // Receives in a row that brought no report. More of them than a line has
    // reports means the unit has stopped answering (unplugged, switched off),
    // not just lost a report or a line: each further line would wait out a
    // time-out per report, hours for a whole frame, only to store the zeros
    // FrameBuffer already holds.
    int unanswered = 0;
    // One pass per line. assembler.line() moves forward only through endLine().
    while (assembler.line() < geometry.CaptureHeight) {
        protocol::lineRead(link.CommandReport, reports);
        link.SendOutputReport(link.CommandReport);
        for (int report = 0; report < reports; ++report) {
            link.ReceiveInputReport();
            // Any reply resets the count. With 4 reports per line, the fifth empty receive in a
            // row ends the capture.
            unanswered = link.replyArrived() ? 0 : unanswered + 1;
            if (unanswered > reports) {
                host.setStatus(kdm::texts::shown(NoPictureText));
                // assembler.line() is zero-based, so the failing line is shown counted from 1.
                return failure(ErrorKind::NoAnswer, "the unit stopped answering at line " +
                                                        std::to_string(assembler.line() + 1) + " of " +
                                                        std::to_string(lines));
            }
            assembler.take(protocol::linePayload(link.ReplyReport()));
        }
        // The row index is kept before endLine() advances the line, so lineDone gets the row just
        // finished.
        const int y = assembler.line();
        assembler.endLine();
        if (view.lineDone)
            view.lineDone(y, assembler.row(y));
        progress.report(0, static_cast<std::uint64_t>(assembler.line()), lines);

        // Other handlers run here, between two lines, never inside one.
        host.processEvents();
        // A cancellation is honoured only after a whole line has been stored.
        if (host.cancelled())
            return failure(ErrorKind::Interrupted, "stopped after line " + std::to_string(assembler.line()) +
                                                       " of " + std::to_string(lines));
    }
    return sequence::Done{};
}

} // namespace

Finished captureFrame(DeviceLink &link, sequence::SequenceHost &host, CaptureState &state, const CaptureView &view)
{
    // readFrame runs inside guardedExchanges, like every other exchange here.
    return guardedExchanges(link, [&] { return readFrame(link, host, state, view); });
}

Finished endCapture(DeviceLink &link, std::uint8_t freezeState)
{
    // FreezeSet's reply is not examined, so this succeeds whatever the unit answers, unless the
    // guard fails.
    return guardedExchanges(link, [&]() -> Finished {
        protocol::freezeSet(link.CommandReport, freezeState);
        exchangeCommandReport(link);
        return sequence::Done{};
    });
}

Finished recordIntoSlot(DeviceLink &link, sequence::SequenceHost &host, int slot)
{
    return guardedExchanges(link, [&]() -> Finished {
        // The slot picks its step list with at(), so it is checked rather than indexed blindly.
        const auto &steps = protocol::RecordSteps.at(static_cast<std::size_t>(slot));
        for (std::size_t step = 0; step < steps.size(); ++step) {
            protocol::imageMemory(link.CommandReport, steps[step]);
            exchangeCommandReport(link);
            if (TicksAfterRecordStep[step] > 0)
                static_cast<void>(host.pause(TicksAfterRecordStep[step]));
        }
        return sequence::Done{};
    });
}

Finished showStoredImage(DeviceLink &link, int slot)
{
    return guardedExchanges(link, [&]() -> Finished {
        // The slot selects the ImageMemory value through ShowStoredImage with a checked at().
        protocol::imageMemory(link.CommandReport, protocol::ShowStoredImage.at(static_cast<std::size_t>(slot)));
        exchangeCommandReport(link);
        return sequence::Done{};
    });
}

Finished showLivePicture(DeviceLink &link)
{
    return guardedExchanges(link, [&]() -> Finished {
        protocol::imageMemory(link.CommandReport, protocol::LivePicture);
        exchangeCommandReport(link);
        return sequence::Done{};
    });
}

} // namespace kdm::operations
