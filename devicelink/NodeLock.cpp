#include "NodeLock.h"

#include "InterfaceLock.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace kdm {

namespace {

// How often a lock that another process keeps is tried again while waiting.
constexpr std::chrono::milliseconds RetryInterval{2};

std::vector<std::string_view> words(std::string_view line)
{
    std::vector<std::string_view> result;
    while (!line.empty()) {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos)
            break;
        line.remove_prefix(start);
        const std::size_t end = std::min(line.find_first_of(" \t"), line.size());
        result.push_back(line.substr(0, end));
        line.remove_prefix(end);
    }
    return result;
}

template <typename Number> bool parse(std::string_view text, Number &value, int base = 10)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size();
}

// "08:01:1234" -> the device numbers and the inode of one lock line.
bool parseFileId(std::string_view text, unsigned &major, unsigned &minor, std::uint64_t &inode)
{
    const std::size_t first = text.find(':');
    const std::size_t second = text.find(':', first == std::string_view::npos ? first : first + 1);
    if (second == std::string_view::npos)
        return false;
    return parse(text.substr(0, first), major, 16) && parse(text.substr(first + 1, second - first - 1), minor, 16) &&
           parse(text.substr(second + 1), inode);
}

} // namespace

NodeLock::~NodeLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // lets the lock go with it
}

bool NodeLock::take(Mode mode, std::chrono::milliseconds wait)
{
    if (m_fd < 0 && !m_openFailed) {
        // Any open will do: the lock belongs to the node, not to the access.
        m_fd = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
        m_openFailed = m_fd < 0;
    }
    if (m_fd < 0)
        return true;
    const int operation = (mode == Mode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(m_fd, operation) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return true; // the system does not lock this node: nobody can hold it against us
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(RetryInterval);
    }
}

void NodeLock::release()
{
    if (m_fd >= 0)
        ::flock(m_fd, LOCK_UN);
}

int NodeLock::holder(Mode mode) const
{
    struct stat node {};
    if (::stat(m_path.c_str(), &node) != 0)
        return 0;
    std::ifstream file("/proc/locks");
    const std::string locks{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return flockHolder(locks, major(node.st_dev), minor(node.st_dev), node.st_ino, static_cast<int>(::getpid()), mode);
}

int flockHolder(std::string_view locks, unsigned major, unsigned minor, std::uint64_t inode, int self,
                NodeLock::Mode mode)
{
    int sharedHolder = 0;
    while (!locks.empty()) {
        const std::size_t newline = std::min(locks.find('\n'), locks.size());
        const std::vector<std::string_view> fields = words(locks.substr(0, newline));
        locks.remove_prefix(std::min(newline + 1, locks.size()));
        // "1: FLOCK  ADVISORY  WRITE 1234 00:05:1039 0 EOF"; a waiting
        // request has "->" after the number.
        if (fields.size() < 6 || fields[1] != "FLOCK")
            continue;
        int pid = 0;
        unsigned lockMajor = 0;
        unsigned lockMinor = 0;
        std::uint64_t lockInode = 0;
        if (!parse(fields[4], pid) || !parseFileId(fields[5], lockMajor, lockMinor, lockInode))
            continue;
        if (lockMajor != major || lockMinor != minor || lockInode != inode || pid == self || pid <= 0)
            continue;
        if (fields[3] == "WRITE")
            return pid;
        if (fields[3] == "READ" && mode == NodeLock::Mode::Exclusive && sharedHolder == 0)
            sharedHolder = pid;
    }
    return sharedHolder;
}

namespace {

// Holds are exclusive locks and exchanges shared ones.
class NodeInterfaceLock final : public InterfaceLock {
public:
    explicit NodeInterfaceLock(std::string path) : m_lock(std::move(path)) {}

    std::optional<OtherProcess> hold(std::chrono::milliseconds wait) override
    {
        return takeOrName(NodeLock::Mode::Exclusive, wait);
    }
    std::optional<OtherProcess> beginExchange() override
    {
        return takeOrName(NodeLock::Mode::Shared, std::chrono::milliseconds(0));
    }
    void release() override { m_lock.release(); }

private:
    std::optional<OtherProcess> takeOrName(NodeLock::Mode mode, std::chrono::milliseconds wait)
    {
        if (m_lock.take(mode, wait))
            return std::nullopt;
        const int holder = m_lock.holder(mode);
        // No holder listed: it let go between the refusal and the lookup, and
        // the unit is free now (or its holder lives where the system names no
        // process, and it is refused again).
        if (holder == 0 && m_lock.take(mode))
            return std::nullopt;
        return OtherProcess{holder};
    }

    NodeLock m_lock;
};

} // namespace

std::unique_ptr<InterfaceLock> systemInterfaceLock(const std::string &path)
{
    return std::make_unique<NodeInterfaceLock>(path);
}

} // namespace kdm
