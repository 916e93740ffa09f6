#include "FlashFile.h"

#include <algorithm>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kdm::sim {

// A file made just now holds an erased part.
void FlashFile::mapped(void *view, std::size_t size, bool created)
{
    m_bytes = static_cast<std::uint8_t *>(view);
    m_size = size;
    if (created)
        std::fill_n(m_bytes, size, std::uint8_t{0xFF});
}

#ifdef _WIN32

std::unique_ptr<FlashFile> FlashFile::open(const std::filesystem::path &path, std::size_t size, std::string &error)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = std::system_category().message(static_cast<int>(GetLastError()));
        return nullptr;
    }
    // As on POSIX, an empty file is a new one: nobody's data is in it.
    LARGE_INTEGER length{};
    if (!GetFileSizeEx(file, &length)) {
        error = std::system_category().message(static_cast<int>(GetLastError()));
        CloseHandle(file);
        return nullptr;
    }
    const bool created = length.QuadPart == 0;
    if (!created && static_cast<std::uint64_t>(length.QuadPart) != size) {
        CloseHandle(file);
        error = "it is not a " + std::to_string(size) + "-byte image";
        return nullptr;
    }
    // The mapping of a file made here gives it its length.
    const auto high = static_cast<DWORD>(static_cast<std::uint64_t>(size) >> 32);
    const auto low = static_cast<DWORD>(size & 0xFFFFFFFFu);
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, high, low, nullptr);
    void *view = mapping ? MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, size) : nullptr;
    if (!view) {
        error = std::system_category().message(static_cast<int>(GetLastError()));
        if (mapping)
            CloseHandle(mapping);
        CloseHandle(file);
        return nullptr;
    }
    std::unique_ptr<FlashFile> flash(new FlashFile);
    flash->m_file = file;
    flash->m_mapping = mapping;
    flash->mapped(view, size, created);
    return flash;
}

FlashFile::~FlashFile()
{
    if (m_bytes)
        UnmapViewOfFile(m_bytes);
    if (m_mapping)
        CloseHandle(m_mapping);
    if (m_file)
        CloseHandle(m_file);
}

bool FlashFile::sync()
{
    return FlushViewOfFile(m_bytes, m_size) && FlushFileBuffers(m_file);
}

#else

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
    void *view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (view == MAP_FAILED) {
        error = reason(errno);
        ::close(descriptor);
        return nullptr;
    }
    std::unique_ptr<FlashFile> flash(new FlashFile);
    flash->m_descriptor = descriptor;
    flash->mapped(view, size, created);
    return flash;
}

FlashFile::~FlashFile()
{
    if (m_bytes)
        ::munmap(m_bytes, m_size);
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

bool FlashFile::sync()
{
    return ::msync(m_bytes, m_size, MS_SYNC) == 0;
}

#endif

} // namespace kdm::sim
