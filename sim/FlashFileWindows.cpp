/*
 * Opens the image with OPEN_ALWAYS, so a missing file is made empty, shares it for reading and
 * writing, checks its length, maps all of it writable and hands the view to mapped(), which erases
 * a new file. Each failure closes what was opened and returns null with the system's message.
 */
#include "FlashFile.h"

#include <system_error>

#include <windows.h>

namespace kdm::sim {

struct FlashFile::Handles {
    HANDLE file = nullptr;
    HANDLE mapping = nullptr;
};

std::unique_ptr<FlashFile> FlashFile::open(const std::filesystem::path &path, std::size_t size, std::string &error)
{
    // Other programs may use the same file: they share its unit (SimSettings::lockFile).
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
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
    // An empty file is new; any other length must equal size exactly.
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
    // No view is tried without a mapping, so GetLastError below tells of whichever of the two
    // calls failed.
    void *view = mapping ? MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, size) : nullptr;
    if (!view) {
        error = std::system_category().message(static_cast<int>(GetLastError()));
        if (mapping)
            CloseHandle(mapping);
        CloseHandle(file);
        return nullptr;
    }
    std::unique_ptr<FlashFile> flash(new FlashFile);
    flash->m_handles = std::make_unique<Handles>(Handles{file, mapping});
    flash->mapped(view, size, created);
    return flash;
}

FlashFile::~FlashFile()
{
    if (m_bytes)
        UnmapViewOfFile(m_bytes);
    if (m_handles) {
        // The view is unmapped first, then the mapping handle and the file handle are closed.
        CloseHandle(m_handles->mapping);
        CloseHandle(m_handles->file);
    }
}

bool FlashFile::sync()
{
    // FlushViewOfFile writes the changed pages and FlushFileBuffers pushes the file's buffers to
    // disk; both must succeed.
    return FlushViewOfFile(m_bytes, m_size) && FlushFileBuffers(m_handles->file);
}

} // namespace kdm::sim
