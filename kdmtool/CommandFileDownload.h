// The video tool's command-file download: one file of any kind into the
// unit's flash at a fixed address, with the steps and the verdict in one
// status line ("Download", "<offset>byte" before every data report, "Chack
// sum=..." or "Write error ..."). kdmtool's main window and kdmctl run it.
#pragma once

#include "devicelink/DeviceLink.h"
#include "flash/FlashDownload.h"
#include "sequence/SequenceHost.h"

#include <cstdint>
#include <filesystem>

namespace kdmtool {

// Where the command file goes in the unit's flash.
inline constexpr std::int32_t CommandFileAddress = 0xE8000;

// True only when the unit's checksum over the written range equals the
// file's. A missing, empty or unreadable file sends nothing and shows the
// file error; see flash::FlashDownload::download_f.
[[nodiscard]] bool downloadCommandFile(kdm::DeviceLink &link, kdm::sequence::SequenceHost &host,
                                       const std::filesystem::path &path, std::int32_t address,
                                       const kdm::flash::ChecksumWait &wait = {});

} // namespace kdmtool
