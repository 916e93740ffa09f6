// capture: one frame of the unit's input picture, into a BMP or a PNG.
#include "Commands.h"

#include "Errors.h"
#include "PngFile.h"
#include "UnitRunner.h"

#include "operations/BitmapFile.h"
#include "operations/Capture.h"
#include "operations/Files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace kdmctl {

namespace fs = std::filesystem;
namespace operations = kdm::operations;
using kdm::sequence::DirectHost;
using kdm::sequence::ErrorKind;

namespace {

// Takes a copy and lower-cases it byte by byte, so "OUT.PNG" matches ".png". `suffix` must be
// given in lower case.
bool endsWith(std::string text, std::string_view suffix)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text.ends_with(suffix);
}

} // namespace

ExitCode captureCommand(Context &context)
{
    const std::string &fileText = context.invocation.operands[0];
    const fs::path file = operations::pathFromUtf8(fileText);
    const bool png = endsWith(fileText, ".png");
    // Any other extension is a usage error, reported before a unit is opened.
    if (!png && !endsWith(fileText, ".bmp"))
        return endBeforeUnits(context, {{"command", "capture"}}, ExitCode::Usage, kindName(ExitCode::Usage),
                              "capture writes OUT.bmp or OUT.png");
    Json document{{"command", "capture"}, {"file", fileText}};
    // A frame that could not be saved is not captured at all.
    if (const Finished writable = operations::checkWritable(file); !writable)
        return endBeforeUnits(context, document, writable.error());
    OneUnit unit = oneUnit(context);
    if (!unit.link)
        return unit.failure;
    kdm::DeviceLink &link = unit.link->link();
    Console::Unit &output = context.console.unit(unit.path);
    DirectHost host(&context.stop);
    connect(host, output);

    operations::CaptureState capture;
    Finished outcome = operations::prepareCapture(link);
    // The capture is ended whenever it was prepared, even after a failed frame. Both outcomes go
    // to firstFailure, the frame's first.
    if (outcome) {
        const Finished captured = operations::captureFrame(link, host, capture);
        const Finished ended = operations::endCapture(link, 0);
        outcome = firstFailure({&captured, &ended});
    }
    if (outcome) {
        const operations::CaptureGeometry &geometry = capture.captureGeometry;
        // The format follows the operand's extension, checked above without regard to case.
        outcome = png ? writePng(file, geometry.CaptureWidth, geometry.CaptureHeight, capture.FrameBuffer)
                      : operations::WriteBitmapFile(file, geometry.CaptureWidth, geometry.CaptureHeight,
                                                    capture.FrameBuffer);
        // Width and height go into the document even when writing the file failed.
        document["width"] = geometry.CaptureWidth;
        document["height"] = geometry.CaptureHeight;
        if (outcome)
            context.console.result(fileText + ": " + operations::frameSizeText(geometry));
    }
    // The interruption keeps its kind; only its text gains the note that no file was written.
    if (outcome.failedWith(ErrorKind::Interrupted))
        outcome = kdm::sequence::failure(ErrorKind::Interrupted,
                                         outcome.error().text + "; nothing was saved");
    const ExitCode code = endOfOneUnit(context, unit, outcome);
    if (!outcome) {
        document["message"] = messageOf(unit.path, outcome.error());
        document["result"] = outcome.failedWith(ErrorKind::Interrupted) ? "interrupted" : "failed";
        document["error"] = jsonOf(outcome.error());
    } else {
        document["result"] = "done";
    }
    // Included only when the unit's console output holds a percentage.
    if (output.percent())
        document["percent"] = *output.percent();
    // The same code that endOfOneUnit returned, which is also this command's return value.
    document["exitCode"] = value(code);
    context.console.document(jsonText(document));
    return code;
}

} // namespace kdmctl
