#include "HotplugSource.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kdm::sim {

namespace {

std::string reason(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

} // namespace

struct HotplugSource::Handles {
    std::filesystem::path path;
    int descriptor = -1;    // -1 while the file does not exist
    int ownWriter = -1;     // a FIFO's, so that it never ends when its writers go
    int stop[2] = {-1, -1}; // a byte in it wakes the wait
    bool regular = false;
    struct stat opened {};  // the file the descriptor reads, to tell it from a new one of the same name

    // Opens the file the path names now, from its start. False with why in
    // `error`; false with `error` empty when there is no such file yet.
    bool openFile(std::string &error)
    {
        // Without O_NONBLOCK a FIFO would keep the open waiting for a writer.
        const int file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (file < 0) {
            if (errno != ENOENT)
                error = reason(errno);
            return false;
        }
        struct stat status {};
        std::string why;
        if (::fstat(file, &status) != 0)
            why = reason(errno);
        else if (!S_ISREG(status.st_mode) && !S_ISFIFO(status.st_mode))
            why = "it is neither a regular file nor a FIFO";
        if (!why.empty()) {
            ::close(file);
            error = why;
            return false;
        }
        closeFile();
        descriptor = file;
        opened = status;
        regular = S_ISREG(status.st_mode);
        if (!regular) {
            // With a writer of its own the FIFO never reaches its end: each
            // writer that closes would otherwise leave it signalling an end for good.
            ownWriter = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (ownWriter < 0) {
                error = reason(errno);
                return false;
            }
        }
        return true;
    }

    // At the end of a regular file, as tail -F follows it: a file cut
    // shorter than what was read is read again from its start, and a new
    // file under the name (renamed over the old one, or removed and made
    // again) is read from its start. True when there may be more to read.
    bool followed(std::string &error)
    {
        struct stat now {};
        if (::stat(path.c_str(), &now) == 0 && (now.st_dev != opened.st_dev || now.st_ino != opened.st_ino))
            return openFile(error);
        struct stat status {};
        const off_t read = ::lseek(descriptor, 0, SEEK_CUR);
        if (read < 0 || ::fstat(descriptor, &status) != 0) {
            error = reason(errno);
            return false;
        }
        if (status.st_size >= read)
            return false;
        ::lseek(descriptor, 0, SEEK_SET);
        return true;
    }

    void closeFile()
    {
        for (int *file : {&descriptor, &ownWriter}) {
            if (*file >= 0)
                ::close(*file);
            *file = -1;
        }
    }
};

std::unique_ptr<HotplugSource> HotplugSource::open(const std::filesystem::path &path, std::string &error)
{
    std::unique_ptr<HotplugSource> source(new HotplugSource);
    source->m_handles = std::make_unique<Handles>();
    Handles &handles = *source->m_handles;
    handles.path = path;
    if (::pipe2(handles.stop, O_CLOEXEC) != 0) {
        error = reason(errno);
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
    m_handles->closeFile();
    for (const int descriptor : m_handles->stop)
        if (descriptor >= 0)
            ::close(descriptor);
}

std::optional<std::size_t> HotplugSource::readMore(char *into, std::size_t room, std::string &error)
{
    Handles &handles = *m_handles;
    if (handles.descriptor < 0 && !handles.openFile(error))
        return error.empty() ? std::optional<std::size_t>(0) : std::nullopt;
    for (;;) {
        const ssize_t count = ::read(handles.descriptor, into, room);
        if (count > 0)
            return static_cast<std::size_t>(count);
        if (count < 0 && errno != EAGAIN && errno != EINTR) {
            error = reason(errno);
            return std::nullopt;
        }
        if (count < 0 || !handles.regular || !handles.followed(error))
            return error.empty() ? std::optional<std::size_t>(0) : std::nullopt;
    }
}

bool HotplugSource::waitForMore(std::string &error)
{
    // A FIFO says when a writer has written; a regular file at its end
    // always reads as ready, and one not there yet cannot be waited on, so
    // those are looked at again after a pause.
    const bool looked = m_handles->regular || m_handles->descriptor < 0;
    pollfd waits[] = {{m_handles->stop[0], POLLIN, 0}, {m_handles->descriptor, POLLIN, 0}};
    const int timeout = looked ? static_cast<int>(FollowInterval.count()) : -1;
    if (::poll(waits, looked ? 1 : 2, timeout) < 0 && errno != EINTR) {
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
