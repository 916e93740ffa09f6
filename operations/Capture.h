// The capture window's exchanges with the unit, apart from the window: the
// preparation when the window loads, the frame capture, its end, REC and the
// stored-image keys. kdmctl runs the same functions.
//
// Each fails with HeldElsewhere when another program held the unit meanwhile.
#pragma once

#include "FrameCapture.h"

#include "devicelink/DeviceLink.h"
#include "sequence/Outcome.h"
#include "sequence/SequenceHost.h"
#include "sequence/Texts.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace kdm::operations {

using Finished = sequence::Outcome<sequence::Done>;

// The capture window counts its waits in ticks of a timer of its own; REC
// pauses on a host whose ticks last this long.
inline constexpr std::chrono::milliseconds CaptureTick{100};

// "画面情報：水平SIZE= 640dot , 垂直SIZE= 480dot , RGB　24bit": each number
// with a space before it, an ideographic space before "24bit".
std::string frameSizeText(const CaptureGeometry &geometry);
inline constexpr std::string_view NoPictureText = QT_TRANSLATE_NOOP("kdm", "入力映像が無いか、不適切です。");

// Back to the live picture (ImageMemory 0x80), the remote control's RGB key,
// then FrameInfo, whose byte 1 goes out as the key left it. Succeeds when the
// unit's FPGA selection is B2, which capturing needs: WrongAnswer for another
// selection, NoAnswer when FrameInfo brought no reply.
[[nodiscard]] Finished prepareCapture(DeviceLink &link);

// What the window does with a capture as it goes; either may be empty.
struct CaptureView {
    std::function<void(const CaptureGeometry &)> frameStarted; // the size check passed
    std::function<void(int line, std::span<const std::uint8_t> row)> lineDone;
};

// One frame: FrameInfo, the size check, then a LineRead series per line into
// a new FrameBuffer, which replaces the one in `state` together with its
// geometry only once the size check has passed. The size text or the
// no-picture text goes to the host's status line, progress by lines. The
// host's events run between two lines, never inside one; a stop request takes
// effect there (Interrupted). WrongAnswer when the size was refused, NoAnswer
// when FrameInfo brought nothing or, midway, more receives in a row than a
// line has reports. FreezeSet is not sent: see endCapture().
[[nodiscard]] Finished captureFrame(DeviceLink &link, sequence::SequenceHost &host, CaptureState &state,
                                    const CaptureView &view = {});

// The end of every capture, however it went: FreezeSet with the window's
// still-picture state, one reply ignored.
[[nodiscard]] Finished endCapture(DeviceLink &link, std::uint8_t freezeState);

// REC into stored-image slot 0 to 3: three ImageMemory steps, one tick of
// `host` after the first and four after the second (CaptureTick each). Once
// begun the recording is carried to its end, so the unit is not left halfway
// through it, whatever the pauses say.
[[nodiscard]] Finished recordIntoSlot(DeviceLink &link, sequence::SequenceHost &host, int slot);
// "画像1" to "画像4": the unit shows stored image 0 to 3.
[[nodiscard]] Finished showStoredImage(DeviceLink &link, int slot);
// "再生": back to the live picture.
[[nodiscard]] Finished showLivePicture(DeviceLink &link);

} // namespace kdm::operations
