// The update tool's exchanges with the unit, apart from its windows: the
// start-up presence check, the run of an update package and the start of the
// microcontroller write. kdmupdate's windows and kdmctl run the same code, so
// both send the same commands and show the same texts.
//
// Texts: the status line (kdmupdate's Text1) shows the steps and the outcome
// of a run, the verdict line (Text2) the guidance and each image's checksum
// verdict.
#pragma once

#include "devicelink/DeviceLink.h"
#include "flash/FlashDownload.h"
#include "flash/HexRecords.h"
#include "flash/UpdatePackage.h"
#include "operations/PackagePlan.h"
#include "sequence/Outcome.h"
#include "sequence/Progress.h"
#include "sequence/SequenceHost.h"
#include "sequence/Texts.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kdm::operations {

// The texts, as the system words them; each is shown through kdm::texts::shown.
inline constexpr std::string_view UnitRecognisedText = QT_TRANSLATE_NOOP("kdm", "KDM-9を認識しました。");
inline constexpr std::string_view ConnectedNormallyText = QT_TRANSLATE_NOOP("kdm", "正常接続されています。");
inline constexpr std::string_view UnitNotRecognisedText = QT_TRANSLATE_NOOP("kdm", "KDM-9を認識できません。");
inline constexpr std::string_view SwitchOnAndRestartText = QT_TRANSLATE_NOOP("kdm", "KDM-9の電源を入れて本ソフトを再起動してください。");
inline constexpr std::string_view DoNotSwitchOffText = QT_TRANSLATE_NOOP("kdm", "KDM-9の電源を切らないでください。");
inline constexpr std::string_view UpdateFinishedText = QT_TRANSLATE_NOOP("kdm", "アップデート\u3000正常終了");
// "書き込みエラーが発生しました。(" + the image's path as shown + ")"
std::string writeErrorText(std::string_view image);

using Finished = sequence::Outcome<sequence::Done>;

// The start-up check: searches for the unit (LocateDevice: none while the link
// has its unit open, which is then asked), sends PresenceQuery, reads the
// reply and pauses 3 ticks. Shows whether the unit answered (status line) and
// what to do (verdict line). NoAnswer when it did not answer.
[[nodiscard]] Finished presenceCheck(DeviceLink &link, sequence::SequenceHost &host);

// What the update tool keeps for the whole run of the program.
struct UpdateState {
    std::int32_t DownloadAddress = 0;
    // Zero at start and never cleared: a hex-record image overwrites only the
    // bytes it supplies.
    flash::ImageBuffer ImageBuffer{};
};

class UpdateRun {
public:
    // Everything given must outlive the run.
    UpdateRun(DeviceLink &link, sequence::SequenceHost &host, UpdateState &state, flash::ChecksumWait wait = {});

    // Called after a "download_hex_prog_write" record has been written and
    // verified, before the next record; the run goes on when it returns.
    std::function<void()> microcontrollerWriteOffered;

    // Runs the package at `package`: the guidance in the verdict line, the
    // package and every record's image read once and checked before the first
    // command (hex-record images over what the image buffer holds), the
    // records in order up to the first that fails, each sending what was
    // read, then the end text in the status line, and progress by records
    // weighted by their bytes. A stop request is honoured between two
    // records, never inside a download. The errors:
    // - FileError: the package could not be read (the file error), nothing sent;
    // - Refused: an image failed the check before anything was sent (the
    //   write-error text; the error is about the record, with its image);
    // - the failing record's download error, about the record with its image
    //   (the write-error text), later records not run;
    // - Interrupted: a stop request came between two records (no end text);
    // - HeldElsewhere: another program held the unit.
    Finished run(const std::filesystem::path &package);
    // Runs a plan read before, as above; no file is read. The plan must
    // outlive the run.
    Finished run(const PackagePlan &plan);

private:
    [[nodiscard]] Finished runPlan(const PackagePlan &plan);
    // The records in order, up to the first that fails; the unit held.
    [[nodiscard]] Finished runRecords(const PackagePlan &plan);
    [[nodiscard]] Finished runRecord(const RecordPlan &record, const flash::PackageRecord &fields);
    // The end text of a run that did not stop.
    Finished ended(Finished outcome);
    flash::FlashDownload flashDownload();

    DeviceLink &m_link;
    sequence::SequenceHost &m_host;
    UpdateState &m_state;
    flash::ChecksumWait m_wait;
    // The records' steps of the run in hand, and the record in hand.
    sequence::ProgressSteps *m_progress = nullptr;
    std::size_t m_record = 0;
};

// The microcontroller write window's button: MicrocontrollerWrite with bytes
// 2 to 7 as the previous command left them; no reply is read.
[[nodiscard]] Finished startMicrocontrollerWrite(DeviceLink &link);

} // namespace kdm::operations
