// How the processes that open one device node agree on who may talk to it.
//
// hidraw lets any number of programs open a unit at once. They agree through
// an advisory lock (flock) on the node itself: no file of ours is left behind,
// and exactly the users who may open the unit can take it. A process streaming
// into the unit's flash holds the lock exclusively; every other exchange holds
// it shared while it lasts, so a stream begins only between other programs'
// exchanges and no exchange begins inside a stream.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace kdm {

class NodeLock {
public:
    enum class Mode { Shared, Exclusive };

    // Nothing is opened until the lock is first taken.
    explicit NodeLock(std::string path) : m_path(std::move(path)) {}
    ~NodeLock();
    NodeLock(const NodeLock &) = delete;
    NodeLock &operator=(const NodeLock &) = delete;

    // Takes the lock in `mode`, trying until `wait` has passed; false when
    // another process kept a conflicting lock all that time. A lock held here
    // in the other mode must be released first: the system converts a lock by
    // dropping it, and a conversion that fails would leave none. A node that
    // cannot be opened for locking cannot be shared either way: then the lock
    // counts as taken.
    bool take(Mode mode, std::chrono::milliseconds wait = std::chrono::milliseconds(0));
    void release();

    // The process that keeps a lock conflicting with `mode`, preferring one
    // that holds it exclusively; 0 when the system does not tell.
    int holder(Mode mode) const;

private:
    std::string m_path;
    int m_fd = -1;
    bool m_openFailed = false;
};

// The process in the system's lock table (/proc/locks) that holds a flock on
// the file (device `major`:`minor`, inode `inode`) conflicting with `mode`:
// one holding it exclusively first, else one holding it shared when `mode` is
// exclusive. Locks of `self` and waiting requests are passed over. 0 when
// there is none.
int flockHolder(std::string_view locks, unsigned major, unsigned minor, std::uint64_t inode, int self,
                NodeLock::Mode mode);

} // namespace kdm
