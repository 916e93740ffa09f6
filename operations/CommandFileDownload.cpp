#include "CommandFileDownload.h"

namespace kdm::operations {

flash::FlashDownload::Outcome downloadCommandFile(DeviceLink &link, sequence::SequenceHost &host,
                                                  const std::filesystem::path &path, std::int32_t address,
                                                  const flash::ChecksumWait &wait)
{
    flash::FlashDownload procedure(link, host, flash::VideoToolStyle, wait);
    return procedure.download_f(path, address);
}

} // namespace kdm::operations
