// A regular file only: Windows has no FIFO to follow.
#include "HotplugSource.h"

#include <system_error>

#include <windows.h>

namespace kdm::sim {

struct HotplugSource::Handles {
    HANDLE file = nullptr;
    HANDLE stopEvent = nullptr; // set by stop(), it ends the pause at once
};

namespace {

std::string lastError()
{
    return std::system_category().message(static_cast<int>(GetLastError()));
}

} // namespace

std::unique_ptr<HotplugSource> HotplugSource::open(const std::filesystem::path &path, std::string &error)
{
    // Whoever appends the lines keeps writing to the file while it is read.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = lastError();
        return nullptr;
    }
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        error = "it is not a regular file";
        return nullptr;
    }
    HANDLE stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!stopEvent) {
        error = lastError();
        CloseHandle(file);
        return nullptr;
    }
    std::unique_ptr<HotplugSource> source(new HotplugSource);
    source->m_handles = std::make_unique<Handles>(Handles{file, stopEvent});
    return source;
}

HotplugSource::~HotplugSource()
{
    if (!m_handles)
        return;
    CloseHandle(m_handles->file);
    CloseHandle(m_handles->stopEvent);
}

std::optional<std::size_t> HotplugSource::readMore(char *into, std::size_t room, std::string &error)
{
    DWORD count = 0;
    if (!ReadFile(m_handles->file, into, static_cast<DWORD>(room), &count, nullptr)) {
        error = lastError();
        return std::nullopt;
    }
    return count;
}

bool HotplugSource::waitForMore(std::string &)
{
    WaitForSingleObject(m_handles->stopEvent, static_cast<DWORD>(FollowInterval.count()));
    return true;
}

void HotplugSource::stop()
{
    m_stopped = true;
    SetEvent(m_handles->stopEvent);
}

} // namespace kdm::sim
