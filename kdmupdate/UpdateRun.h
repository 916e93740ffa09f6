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
#include "sequence/SequenceHost.h"
#include "sequence/Texts.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kdmupdate {

// The texts, as the system words them; each is shown through kdm::texts::shown.
inline constexpr std::string_view UnitRecognisedText = QT_TRANSLATE_NOOP("kdm", "KDM-9を認識しました。");
inline constexpr std::string_view ConnectedNormallyText = QT_TRANSLATE_NOOP("kdm", "正常接続されています。");
inline constexpr std::string_view UnitNotRecognisedText = QT_TRANSLATE_NOOP("kdm", "KDM-9を認識できません。");
inline constexpr std::string_view SwitchOnAndRestartText = QT_TRANSLATE_NOOP("kdm", "KDM-9の電源を入れて本ソフトを再起動してください。");
inline constexpr std::string_view DoNotSwitchOffText = QT_TRANSLATE_NOOP("kdm", "KDM-9の電源を切らないでください。");
inline constexpr std::string_view UpdateFinishedText = QT_TRANSLATE_NOOP("kdm", "アップデート\u3000正常終了");
inline constexpr std::string_view FileOpenErrorText = QT_TRANSLATE_NOOP("kdm", "ファイル オープン\u3000エラー");
// "書き込みエラーが発生しました。(" + the image's path + ")"
std::string writeErrorText(const std::filesystem::path &image);
// An image path as the texts show it.
std::string displayedPath(const std::filesystem::path &path);

// The start-up check: searches for the unit, sends PresenceQuery, reads the
// reply and pauses 3 ticks. Shows whether the unit answered (status line) and
// what to do (verdict line). True when it answered.
[[nodiscard]] bool presenceCheck(kdm::DeviceLink &link, kdm::sequence::SequenceHost &host);

// What the update tool keeps for the whole run of the program.
struct UpdateState {
    std::int32_t DownloadAddress = 0;
    // Zero at start and never cleared: a hex-record image overwrites only the
    // bytes it supplies.
    kdm::flash::ImageBuffer ImageBuffer{};
};

class UpdateRun {
public:
    enum class End {
        Finished,          // every record ran: the normal-end text
        PackageUnreadable, // the package file could not be read: the file error, nothing sent
        Refused,           // an image failed the check before anything was sent: the write-error text
        Failed,            // a record failed on the unit: the write-error text, later records not run
        Stopped,           // a stop request came between two records: no end text
    };
    struct Outcome {
        End end = End::Finished;
        std::optional<std::filesystem::path> image; // the image refused or failed
    };

    // Everything given must outlive the run.
    UpdateRun(kdm::DeviceLink &link, kdm::sequence::SequenceHost &host, UpdateState &state,
              kdm::flash::ChecksumWait wait = {});

    // Called after a "download_hex_prog_write" record has been written and
    // verified, before the next record; the run goes on when it returns.
    std::function<void()> microcontrollerWriteOffered;

    // Runs the package at `package`: the guidance in the verdict line, every
    // record's image checked before the first command, the records in order
    // up to the first that fails, then the end text in the status line. A
    // stop request is honoured between two records, never inside a download.
    Outcome run(const std::filesystem::path &package);

    // The downloads a record runs, each true only after a verified write.
    [[nodiscard]] bool download_f(const std::filesystem::path &path);
    [[nodiscard]] bool hex_f(const std::filesystem::path &path);
    [[nodiscard]] bool hex_f_short(const std::filesystem::path &path);

private:
    [[nodiscard]] bool runRecord(const kdm::flash::PackageRecord &record, const std::filesystem::path &image);
    [[nodiscard]] bool hexDownload(const std::filesystem::path &path, kdm::flash::HexImageKind kind);
    kdm::flash::FlashDownload flashDownload();

    kdm::DeviceLink &m_link;
    kdm::sequence::SequenceHost &m_host;
    UpdateState &m_state;
    kdm::flash::ChecksumWait m_wait;
};

// The microcontroller write window's button: MicrocontrollerWrite with bytes
// 2 to 7 as the previous command left them; no reply is read.
void startMicrocontrollerWrite(kdm::DeviceLink &link);

} // namespace kdmupdate
