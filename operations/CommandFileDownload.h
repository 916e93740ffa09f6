// The video tool's command-file download: one file of any kind into the
// unit's flash at a fixed address, with the steps and the verdict in one
// status line ("Download", "<offset>byte" before every data report, "Chack
// sum=..." or "Write error ..."). kdmtool's main window and kdmctl run it.
#pragma once

#include "devicelink/DeviceLink.h"
#include "flash/FlashDownload.h"
#include "sequence/Outcome.h"
#include "sequence/SequenceHost.h"

#include <cstdint>
#include <filesystem>

namespace kdm::operations {

// Where the command file goes in the unit's flash.
inline constexpr std::int32_t CommandFileAddress = 0xE8000;

// Succeeds only when the unit's checksum over the written range equals the
// file's. A missing, empty or unreadable file sends nothing and shows the
// file error; see flash::FlashDownload::download_f for every outcome.
[[nodiscard]] flash::FlashDownload::Outcome downloadCommandFile(DeviceLink &link, sequence::SequenceHost &host,
                                                               const std::filesystem::path &path,
                                                               std::int32_t address,
                                                               const flash::ChecksumWait &wait = {});

// A file to write into the flash, refused before anything is sent when it
// cannot be: missing, a folder, empty, unreadable (FileError), or larger than
// the flash takes from one file unless `truncate` (Refused). The error names
// the file as shown.
[[nodiscard]] sequence::Outcome<sequence::Done> downloadableFile(const std::filesystem::path &file, bool truncate);

} // namespace kdm::operations
