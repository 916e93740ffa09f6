/*
 * Runs the video tool's command-file download and checks a file before any download.
 * downloadCommandFile hands the path and address to a FlashDownload set up in VideoToolStyle and
 * returns its outcome. downloadableFile opens the file as a flash::ImageFile and refuses it when
 * it is unopenable, empty, larger than the flash takes or unreadable, before anything is sent.
 */
#include "CommandFileDownload.h"

#include "Files.h"

#include "flash/ImageFile.h"

#include <array>
#include <string>

namespace kdm::operations {

flash::FlashDownload::Outcome downloadCommandFile(DeviceLink &link, sequence::SequenceHost &host,
                                                  const std::filesystem::path &path, std::int32_t address,
                                                  const flash::ChecksumWait &wait)
{
    // The procedure lives only for this call. Every outcome comes from download_f.
    flash::FlashDownload procedure(link, host, flash::VideoToolStyle, wait);
    return procedure.download_f(path, address);
}

sequence::Outcome<sequence::Done> downloadableFile(const std::filesystem::path &file, bool truncate)
{
    using sequence::ErrorKind;
    using sequence::failure;
    const std::string shown = displayedPath(file);
    const std::string refused = "the file " + shown + " is refused, nothing was sent: ";
    flash::ImageFile image;
    // Checks run in order and the first failure wins. A missing file is reported before size is
    // looked at.
    if (!image.open(file))
        return failure(ErrorKind::FileError, refused + image.error(), shown);
    if (image.length() == 0)
        return failure(ErrorKind::Refused, refused + "it is empty", shown);
    // With truncate an oversized file passes here. The size limit is compared against
    // fullLength(), not length().
    if (image.fullLength() > flash::MaxImageBytes && !truncate)
        return failure(ErrorKind::Refused,
                       refused + "it holds " + std::to_string(image.fullLength()) + " bytes, more than the " +
                           std::to_string(flash::MaxImageBytes) +
                           " (1 MiB) the flash takes; --truncate writes its first 1 MiB",
                       shown);
    // Reading one byte proves the file can actually be read, not just opened.
    std::array<std::uint8_t, 1> first{};
    if (!image.read(first))
        return failure(ErrorKind::FileError, refused + image.error(), shown);
    return sequence::Done{};
}

} // namespace kdm::operations
