#include "CaptureSequences.h"

#include "protocol/UnitProtocol.h"

#include <array>

namespace kdmtool {

namespace protocol = kdm::protocol;

namespace {

using kdm::exchangeCommandReport;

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

bool prepareCapture(kdm::DeviceLink &link)
{
    protocol::imageMemory(link.CommandReport, protocol::LivePicture);
    exchangeCommandReport(link);
    protocol::remoteKey(link.CommandReport, static_cast<std::uint8_t>(protocol::RemoteKeyCode::Rgb));
    exchangeCommandReport(link);
    protocol::frameInfo(link.CommandReport); // byte 1 still holds the key
    exchangeCommandReport(link);
    return protocol::frameInfoReply(link.ReplyReport()).fpgaSelection == protocol::FpgaSelectionB2;
}

CaptureEnd captureFrame(kdm::DeviceLink &link, kdm::sequence::SequenceHost &host, CaptureState &state,
                        const CaptureView &view)
{
    protocol::frameInfo(link.CommandReport);
    exchangeCommandReport(link);
    const CaptureGeometry geometry = geometryFromFrameInfo(link.ReplyReport());
    if (!sizeAccepted(geometry)) {
        host.setStatus(kdm::texts::shown(NoPictureText));
        return CaptureEnd::Refused;
    }
    if (view.frameStarted)
        view.frameStarted(geometry);
    host.setStatus(frameSizeText(geometry));

    // The geometry is taken over only now that the size check has passed, so
    // it always describes what FrameBuffer holds.
    state.captureGeometry = geometry;
    state.FrameBuffer.assign(frameBufferBytes(geometry), 0);
    LineAssembler assembler(geometry, state.FrameBuffer);

    const auto reports = static_cast<std::uint8_t>(reportsPerLine(geometry));
    // Receives in a row that brought no report. More of them than a line has
    // reports means the unit has stopped answering (unplugged, switched off),
    // not just lost a report or a line: each further line would wait out a
    // time-out per report, hours for a whole frame, only to store the zeros
    // FrameBuffer already holds.
    int unanswered = 0;
    while (assembler.line() < geometry.CaptureHeight) {
        protocol::lineRead(link.CommandReport, reports);
        link.SendOutputReport(link.CommandReport);
        for (int report = 0; report < reports; ++report) {
            link.ReceiveInputReport();
            unanswered = link.replyArrived() ? 0 : unanswered + 1;
            if (unanswered > reports) {
                host.setStatus(kdm::texts::shown(NoPictureText));
                return CaptureEnd::UnitSilent;
            }
            assembler.take(protocol::linePayload(link.ReplyReport()));
        }
        const int y = assembler.line();
        assembler.endLine();
        if (view.lineDone)
            view.lineDone(y, assembler.row(y));

        // Other handlers run here, between two lines, never inside one.
        host.processEvents();
        if (host.cancelled())
            return CaptureEnd::Stopped;
    }
    return CaptureEnd::Completed;
}

void endCapture(kdm::DeviceLink &link, std::uint8_t freezeState)
{
    protocol::freezeSet(link.CommandReport, freezeState);
    exchangeCommandReport(link);
}

void recordIntoSlot(kdm::DeviceLink &link, int slot, const CaptureTickWait &wait)
{
    const auto &steps = protocol::RecordSteps.at(static_cast<std::size_t>(slot));
    for (std::size_t step = 0; step < steps.size(); ++step) {
        protocol::imageMemory(link.CommandReport, steps[step]);
        exchangeCommandReport(link);
        if (TicksAfterRecordStep[step] > 0)
            static_cast<void>(wait(TicksAfterRecordStep[step]));
    }
}

void showStoredImage(kdm::DeviceLink &link, int slot)
{
    protocol::imageMemory(link.CommandReport, protocol::ShowStoredImage.at(static_cast<std::size_t>(slot)));
    exchangeCommandReport(link);
}

void showLivePicture(kdm::DeviceLink &link)
{
    protocol::imageMemory(link.CommandReport, protocol::LivePicture);
    exchangeCommandReport(link);
}

} // namespace kdmtool
