// The capture window's exchanges with the unit, apart from the window: the
// preparation when the window loads, the frame capture, its end, REC and the
// stored-image keys. kdmctl runs the same functions.
#pragma once

#include "FrameCapture.h"

#include "devicelink/DeviceLink.h"
#include "sequence/SequenceHost.h"

#include "sequence/Texts.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace kdmtool {

// "画面情報：水平SIZE= 640dot , 垂直SIZE= 480dot , RGB　24bit": each number
// with a space before it, an ideographic space before "24bit".
std::string frameSizeText(const CaptureGeometry &geometry);
inline constexpr std::string_view NoPictureText = QT_TRANSLATE_NOOP("kdm", "入力映像が無いか、不適切です。");

// Back to the live picture (ImageMemory 0x80), the remote control's RGB key,
// then FrameInfo, whose byte 1 goes out as the key left it. True when the
// unit's FPGA selection is B2, which capturing needs.
[[nodiscard]] bool prepareCapture(kdm::DeviceLink &link);

enum class CaptureEnd {
    Refused,    // the frame's size was refused (or no reply): nothing transferred
    Completed,  // every line transferred
    Stopped,    // a stop request ended it after a whole line
    UnitSilent, // more receives in a row than a line has reports brought nothing
};

// What the window does with a capture as it goes; either may be empty.
struct CaptureView {
    std::function<void(const CaptureGeometry &)> frameStarted; // the size check passed
    std::function<void(int line, std::span<const std::uint8_t> row)> lineDone;
};

// One frame: FrameInfo, the size check, then a LineRead series per line into
// a new FrameBuffer, which replaces the one in `state` together with its
// geometry only once the size check has passed. The size text or the
// no-picture text goes to the host's status line. The host's events run
// between two lines, never inside one; a stop request takes effect there.
// FreezeSet is not sent: see endCapture().
[[nodiscard]] CaptureEnd captureFrame(kdm::DeviceLink &link, kdm::sequence::SequenceHost &host, CaptureState &state,
                                      const CaptureView &view = {});

// The end of every capture, however it went: FreezeSet with the window's
// still-picture state, one reply ignored.
void endCapture(kdm::DeviceLink &link, std::uint8_t freezeState);

// Waits until the capture window's 100 ms tick counter, reset to 0, has
// reached `ticks`. Returns false when the wait was cut short.
using CaptureTickWait = std::function<bool(int ticks)>;

// REC into stored-image slot 0 to 3: three ImageMemory steps, one tick after
// the first and four after the second. Once begun the recording is carried to
// its end, so the unit is not left halfway through it.
void recordIntoSlot(kdm::DeviceLink &link, int slot, const CaptureTickWait &wait);
// "画像1" to "画像4": the unit shows stored image 0 to 3.
void showStoredImage(kdm::DeviceLink &link, int slot);
// "再生": back to the live picture.
void showLivePicture(kdm::DeviceLink &link);

} // namespace kdmtool
