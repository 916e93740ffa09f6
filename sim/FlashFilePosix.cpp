/*
 * Opens or creates a flash image with POSIX calls and maps it shared, so that writes through
 * bytes() reach the file. An empty file is taken as new: it is sized here and filled with 0xFF by
 * mapped(). Every failure closes the descriptor and returns null with the system's reason.
 */
#include "FlashFile.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kdm::sim {

struct FlashFile::Handles {
    int descriptor = -1;
};

namespace {

std::string reason(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

} // namespace

std::unique_ptr<FlashFile> FlashFile::open(const std::filesystem::path &path, std::size_t size, std::string &error)
{
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        error = reason(errno);
        return nullptr;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        error = reason(errno);
        ::close(descriptor);
        return nullptr;
    }
    // A zero length means nobody's data is there, so only then is the file sized and erased; any
    // other length must match exactly.
    const bool created = status.st_size == 0;
    if (!created && static_cast<std::size_t>(status.st_size) != size) {
        ::close(descriptor);
        error = "it is not a " + std::to_string(size) + "-byte image";
        return nullptr;
    }
    // A file made here gets its length first, so that the mapping has pages to write to.
    if (created && ::ftruncate(descriptor, static_cast<off_t>(size)) != 0) {
        error = reason(errno);
        ::close(descriptor);
        return nullptr;
    }
    // MAP_SHARED is what carries each write into the file, where other processes see it and it
    // outlasts a killed program.
    void *view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (view == MAP_FAILED) {
        error = reason(errno);
        ::close(descriptor);
        return nullptr;
    }
    std::unique_ptr<FlashFile> flash(new FlashFile);
    flash->m_handles = std::make_unique<Handles>(Handles{descriptor});
    flash->mapped(view, size, created);
    return flash;
}

FlashFile::~FlashFile()
{
    if (m_bytes)
        ::munmap(m_bytes, m_size);
    if (m_handles)
        ::close(m_handles->descriptor);
}

bool FlashFile::sync()
{
    // With MS_SYNC the call returns only once the pages are written out.
    return ::msync(m_bytes, m_size, MS_SYNC) == 0;
}

} // namespace kdm::sim
