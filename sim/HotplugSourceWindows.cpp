// A regular file only: Windows has no FIFO to follow.
#include "HotplugSource.h"

#include <system_error>

#include <windows.h>

namespace kdm::sim {

namespace {

std::string message(DWORD code)
{
    return std::system_category().message(static_cast<int>(code));
}

} // namespace

struct HotplugSource::Handles {
    std::filesystem::path path;
    HANDLE file = INVALID_HANDLE_VALUE; // while the file does not exist
    HANDLE stopEvent = nullptr;         // set by stop(), it ends the pause at once

    // Opens the file the path names now, from its start. False with why in
    // `error`; false with `error` empty when there is no such file yet.
    bool openFile(std::string &error)
    {
        // Whoever appends the lines keeps writing to the file while it is read.
        HANDLE opened = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (opened == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND)
                error = message(code);
            return false;
        }
        if (GetFileType(opened) != FILE_TYPE_DISK) {
            CloseHandle(opened);
            error = "it is not a regular file";
            return false;
        }
        file = opened;
        return true;
    }

    // At the end of the file, as tail -F follows it: a file cut shorter than
    // what was read is read again from its start. True when it was.
    bool truncated()
    {
        const LARGE_INTEGER here{};
        LARGE_INTEGER size{};
        LARGE_INTEGER read{};
        if (!GetFileSizeEx(file, &size) || !SetFilePointerEx(file, here, &read, FILE_CURRENT) ||
            size.QuadPart >= read.QuadPart)
            return false;
        return SetFilePointerEx(file, here, nullptr, FILE_BEGIN) != 0;
    }
};

std::unique_ptr<HotplugSource> HotplugSource::open(const std::filesystem::path &path, std::string &error)
{
    std::unique_ptr<HotplugSource> source(new HotplugSource);
    source->m_handles = std::make_unique<Handles>();
    Handles &handles = *source->m_handles;
    handles.path = path;
    handles.stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!handles.stopEvent) {
        error = message(GetLastError());
        return nullptr;
    }
    if (!handles.openFile(error)) {
        if (!error.empty())
            return nullptr;
        source->m_waitingForFile = true;
    }
    return source;
}

HotplugSource::~HotplugSource()
{
    if (!m_handles)
        return;
    if (m_handles->file != INVALID_HANDLE_VALUE)
        CloseHandle(m_handles->file);
    if (m_handles->stopEvent)
        CloseHandle(m_handles->stopEvent);
}

std::optional<std::size_t> HotplugSource::readMore(char *into, std::size_t room, std::string &error)
{
    Handles &handles = *m_handles;
    if (handles.file == INVALID_HANDLE_VALUE && !handles.openFile(error))
        return error.empty() ? std::optional<std::size_t>(0) : std::nullopt;
    for (;;) {
        DWORD count = 0;
        if (!ReadFile(handles.file, into, static_cast<DWORD>(room), &count, nullptr)) {
            error = message(GetLastError());
            return std::nullopt;
        }
        if (count > 0 || !handles.truncated())
            return count;
    }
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
