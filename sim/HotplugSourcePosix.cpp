#include "HotplugSource.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kdm::sim {

struct HotplugSource::Handles {
    int descriptor = -1;
    int ownWriter = -1;     // a FIFO's, so that it never ends when its writers go
    int stop[2] = {-1, -1}; // a byte in it wakes the wait
    bool regular = false;
};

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
    source->m_handles = std::make_unique<Handles>();
    Handles &handles = *source->m_handles;
    handles.descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat status {};
    if (handles.descriptor < 0 || ::fstat(handles.descriptor, &status) != 0 || ::pipe2(handles.stop, O_CLOEXEC) != 0) {
        error = reason(errno);
        return nullptr;
    }
    handles.regular = S_ISREG(status.st_mode);
    if (S_ISFIFO(status.st_mode)) {
        // With a writer of its own the FIFO never reaches its end: each writer
        // that closes would otherwise leave it signalling an end for good.
        handles.ownWriter = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (handles.ownWriter < 0) {
            error = reason(errno);
            return nullptr;
        }
    } else if (!handles.regular) {
        error = "it is neither a regular file nor a FIFO";
        return nullptr;
    }
    return source;
}

HotplugSource::~HotplugSource()
{
    if (!m_handles)
        return;
    for (const int descriptor : {m_handles->descriptor, m_handles->ownWriter, m_handles->stop[0], m_handles->stop[1]})
        if (descriptor >= 0)
            ::close(descriptor);
}

std::optional<std::size_t> HotplugSource::readMore(char *into, std::size_t room, std::string &error)
{
    const ssize_t count = ::read(m_handles->descriptor, into, room);
    if (count >= 0)
        return static_cast<std::size_t>(count);
    if (errno == EAGAIN || errno == EINTR)
        return 0;
    error = reason(errno);
    return std::nullopt;
}

bool HotplugSource::waitForMore(std::string &error)
{
    // A FIFO says when a writer has written; a regular file at its end
    // always reads as ready, so it is looked at again after a pause.
    const bool regular = m_handles->regular;
    pollfd waits[] = {{m_handles->stop[0], POLLIN, 0}, {m_handles->descriptor, POLLIN, 0}};
    const int timeout = regular ? static_cast<int>(FollowInterval.count()) : -1;
    if (::poll(waits, regular ? 1 : 2, timeout) < 0 && errno != EINTR) {
        error = reason(errno);
        return false;
    }
    return true;
}

void HotplugSource::stop()
{
    m_stopped = true;
    const char wake = 1;
    // The pipe holds a byte or two at most, so the write cannot fail for want of room.
    [[maybe_unused]] const ssize_t written = ::write(m_handles->stop[1], &wake, 1);
}

} // namespace kdm::sim
