// How the programs that open one HID interface agree on who may talk to it
// on Windows: the twin of NodeLock (NodeLock.h) on Linux.
//
// Windows lets several programs open a unit at once. They agree through a
// named mutex per interface in the session's namespace, beside a small named
// memory block in which the owner records its process id and whether it holds
// the unit or runs one exchange. A program streaming into the unit's flash
// owns the mutex for the whole stream (hold); every other exchange owns it for
// as long as it lasts. Unlike flock's shared locks on Linux, two programs'
// exchanges take turns rather than overlap: each program gets every input
// report, so overlapping exchanges could read each other's replies. A program
// that ends or dies lets go with its handles (the system abandons the mutex).
//
// The mutex belongs to the thread that took it: take and release on one
// thread, as the link does. Two objects for one path on one thread see each
// other as another holder, as two openings of a node do under flock. When the
// system will not make the named objects (another user's or another integrity
// level's of the same name), nobody can hold the interface against this
// process and every take succeeds, as on a node that cannot be locked.
#pragma once

#include "Transport.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kdm {

class WindowsHold {
public:
    // How long an exchange waits for another program's exchange to end: one
    // bounded write and one read of at most a second.
    static constexpr std::chrono::milliseconds ExchangeWait{2000};

    // Nothing is created until the hold is first taken.
    explicit WindowsHold(std::string path) : m_path(std::move(path)) {}
    ~WindowsHold(); // lets go of whatever is taken
    WindowsHold(const WindowsHold &) = delete;
    WindowsHold &operator=(const WindowsHold &) = delete;

    // Takes the interface for this process alone, waiting up to `wait` for
    // another program's exchange or hold to end. nullopt when taken;
    // otherwise the process that kept it (pid 0 when it is not recorded).
    std::optional<OtherProcess> hold(std::chrono::milliseconds wait);
    // Starts one exchange, waiting up to ExchangeWait for another program's
    // exchange to end, but not for its hold. nullopt when started; otherwise
    // the process that keeps the interface.
    std::optional<OtherProcess> beginExchange();
    // Ends the hold or the exchange taken here, if any.
    void release();

private:
    enum class Kind : std::uint32_t { None, Exchange, Hold };
    std::optional<OtherProcess> take(Kind kind, std::chrono::milliseconds wait);
    bool createObjects();
    void closeObjects();

    std::string m_path;
    void *m_mutex = nullptr;           // HANDLE
    void *m_mapping = nullptr;         // HANDLE
    std::uint64_t *m_record = nullptr; // in the mapped block: the owner's Kind << 32 | its pid
    bool m_objectsFailed = false;
    Kind m_taken = Kind::None;
};

// The name the hold's objects for `path` share, before a suffix per object:
// "Local\kdm9-" and 16 hexadecimal digits of the FNV-1a hash of the path with
// ASCII letters lower-cased (the system compares interface paths without
// case). No backslash after the namespace and far below MAX_PATH, whatever
// the path's length.
std::string holdObjectName(std::string_view path);

} // namespace kdm
