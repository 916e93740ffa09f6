/*
 * Builds a FlashDownload in the video tool's style over the given link and host, and returns its
 * download_f verdict unchanged.
 */
#include "CommandFileDownload.h"

namespace kdmtool {

bool downloadCommandFile(kdm::DeviceLink &link, kdm::sequence::SequenceHost &host, const std::filesystem::path &path,
                         std::int32_t address, const kdm::flash::ChecksumWait &wait)
{
    kdm::flash::FlashDownload procedure(link, host, kdm::flash::VideoToolStyle, wait);
    return procedure.download_f(path, address);
}

} // namespace kdmtool
