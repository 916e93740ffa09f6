/*
 * Opens a plain image file after checking through its status that it is a regular file, records
 * its size, and later fills caller buffers from it in order. Both steps leave the reason for a
 * failure in m_error.
 */
#include "ImageFile.h"

#include "devicelink/SystemReason.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace kdm::flash {

bool ImageFile::open(const std::filesystem::path &path)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error) {
        m_error = systemReason(error);
        return false;
    }
    if (std::filesystem::is_directory(status)) {
        m_error = "it is a folder, not a file";
        return false;
    }
    if (!std::filesystem::is_regular_file(status)) {
        // Separates a name that does not exist from one that exists but is something else, such as
        // a device.
        m_error = std::filesystem::exists(status) ? "it is not a regular file" : "no such file";
        return false;
    }
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) {
        m_error = systemReason(error);
        return false;
    }
    // Cleared first so that only a failure of this open is reported in the system's words.
    errno = 0;
    m_file.open(path, std::ios::binary);
    if (!m_file) {
        m_error = errno != 0 ? systemReason(errno) : "it cannot be opened";
        return false;
    }
    m_fullLength = size;
    // length() is clamped to 1 MiB, while fullLength() keeps the whole size.
    m_length = static_cast<std::uint32_t>(std::min<std::uintmax_t>(size, MaxImageBytes));
    return true;
}

bool ImageFile::read(std::span<std::uint8_t> bytes)
{
    m_file.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Succeeds only when the whole span was filled; a partial read counts as failure.
    if (m_file && static_cast<std::size_t>(m_file.gcount()) == bytes.size())
        return true;
    // End of file before the span is full means the file became shorter after open() measured it.
    m_error = m_file.eof() ? "the file is shorter than it was" : "it cannot be read";
    return false;
}

} // namespace kdm::flash
