#include "HotplugSource.h"

#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kdm::sim {

namespace {

constexpr std::size_t ChunkBytes = 4096;

} // namespace

#ifdef _WIN32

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
    source->m_file = file;
    source->m_stopEvent = stopEvent;
    return source;
}

HotplugSource::~HotplugSource()
{
    CloseHandle(m_file);
    CloseHandle(m_stopEvent);
}

std::optional<std::string> HotplugSource::next(std::string &error)
{
    std::string text(ChunkBytes, '\0');
    while (!m_stopped) {
        DWORD count = 0;
        if (!ReadFile(m_file, text.data(), static_cast<DWORD>(text.size()), &count, nullptr)) {
            error = lastError();
            return std::nullopt;
        }
        if (count > 0) {
            text.resize(count);
            return text;
        }
        WaitForSingleObject(m_stopEvent, static_cast<DWORD>(FollowInterval.count()));
    }
    return std::nullopt;
}

void HotplugSource::stop()
{
    m_stopped = true;
    SetEvent(m_stopEvent);
}

#else

namespace {

std::string reason(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

} // namespace

std::unique_ptr<HotplugSource> HotplugSource::open(const std::filesystem::path &path, std::string &error)
{
    // Without O_NONBLOCK a FIFO would keep the open waiting for a writer.
    std::unique_ptr<HotplugSource> source(new HotplugSource);
    source->m_descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat status {};
    if (source->m_descriptor < 0 || ::fstat(source->m_descriptor, &status) != 0 ||
        ::pipe2(source->m_stop, O_CLOEXEC) != 0) {
        error = reason(errno);
        return nullptr;
    }
    source->m_regular = S_ISREG(status.st_mode);
    if (S_ISFIFO(status.st_mode)) {
        // With a writer of its own the FIFO never reaches its end: each writer
        // that closes would otherwise leave it signalling an end for good.
        source->m_ownWriter = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (source->m_ownWriter < 0) {
            error = reason(errno);
            return nullptr;
        }
    } else if (!source->m_regular) {
        error = "it is neither a regular file nor a FIFO";
        return nullptr;
    }
    return source;
}

HotplugSource::~HotplugSource()
{
    for (const int descriptor : {m_descriptor, m_ownWriter, m_stop[0], m_stop[1]})
        if (descriptor >= 0)
            ::close(descriptor);
}

std::optional<std::string> HotplugSource::next(std::string &error)
{
    std::string text(ChunkBytes, '\0');
    while (!m_stopped) {
        const ssize_t count = ::read(m_descriptor, text.data(), text.size());
        if (count > 0) {
            text.resize(static_cast<std::size_t>(count));
            return text;
        }
        if (count < 0 && errno != EAGAIN && errno != EINTR) {
            error = reason(errno);
            return std::nullopt;
        }
        // A FIFO says when a writer has written; a regular file at its end
        // always reads as ready, so it is looked at again after a pause.
        pollfd waits[] = {{m_stop[0], POLLIN, 0}, {m_descriptor, POLLIN, 0}};
        const int timeout = m_regular ? static_cast<int>(FollowInterval.count()) : -1;
        if (::poll(waits, m_regular ? 1 : 2, timeout) < 0 && errno != EINTR) {
            error = reason(errno);
            return std::nullopt;
        }
    }
    return std::nullopt;
}

void HotplugSource::stop()
{
    m_stopped = true;
    const char wake = 1;
    // The pipe holds a byte or two at most, so the write cannot fail for want of room.
    [[maybe_unused]] const ssize_t written = ::write(m_stop[1], &wake, 1);
}

#endif

} // namespace kdm::sim
