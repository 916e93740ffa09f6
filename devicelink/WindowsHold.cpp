#include "WindowsHold.h"

#include "InterfaceLock.h"
#include "WindowsText.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <memory>

namespace kdm {

namespace {

// How often an exchange that waits looks whether the owner has become a hold.
constexpr std::chrono::milliseconds RecheckInterval{20};

} // namespace

WindowsHold::~WindowsHold()
{
    release();
    closeObjects();
}

void WindowsHold::closeObjects()
{
    if (m_record)
        UnmapViewOfFile(m_record);
    if (m_mapping)
        CloseHandle(m_mapping);
    if (m_mutex)
        CloseHandle(m_mutex);
    m_record = nullptr;
    m_mapping = m_mutex = nullptr;
}

bool WindowsHold::createObjects()
{
    if (m_mutex || m_objectsFailed)
        return m_mutex != nullptr;
    const std::wstring name = wide(holdObjectName(m_path));
    m_mutex = CreateMutexW(nullptr, FALSE, (name + L"-mutex").c_str());
    m_mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(std::uint64_t),
                                   (name + L"-holder").c_str());
    if (m_mapping)
        m_record = static_cast<std::uint64_t *>(MapViewOfFile(m_mapping, FILE_MAP_WRITE, 0, 0, sizeof(std::uint64_t)));
    if (!m_mutex || !m_record) {
        closeObjects();
        m_objectsFailed = true;
    }
    return !m_objectsFailed;
}

std::optional<OtherProcess> WindowsHold::hold(std::chrono::milliseconds wait)
{
    return take(Kind::Hold, wait);
}

std::optional<OtherProcess> WindowsHold::beginExchange()
{
    return take(Kind::Exchange, ExchangeWait);
}

std::optional<OtherProcess> WindowsHold::take(Kind kind, std::chrono::milliseconds wait)
{
    using std::chrono::milliseconds;
    if (!createObjects())
        return std::nullopt;
    const std::atomic_ref<std::uint64_t> owner(*m_record);
    const std::uint64_t mine = static_cast<std::uint64_t>(kind) << 32 | GetCurrentProcessId();
    if (m_taken != Kind::None) {
        // The mutex has one mode: what this object owns it for is only relabelled.
        owner.store(mine);
        m_taken = kind;
        return std::nullopt;
    }
    wait = std::max(wait, milliseconds(0));
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // An exchange looks now and then whether the owner has become a hold.
    const milliseconds slice = kind == Kind::Exchange ? std::min(wait, RecheckInterval) : wait;
    for (bool lastLook = false;;) {
        const milliseconds left = std::max(
            std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now()), milliseconds(0));
        const DWORD result = WaitForSingleObject(m_mutex, static_cast<DWORD>(std::min(left, slice).count()));
        if (result == WAIT_FAILED)
            return std::nullopt; // the system does not lock it: nobody can hold it against us
        const std::uint64_t seen = owner.load();
        const OtherProcess other{static_cast<int>(seen & 0xFFFFFFFFu)};
        if (result == WAIT_OBJECT_0 && seen != 0) {
            // An owner that lets go clears the record first, and a dead one
            // leaves the mutex abandoned: so this thread owns it already,
            // through another object, and taking it again only counted up.
            ReleaseMutex(m_mutex);
            return other;
        }
        if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) {
            owner.store(mine);
            m_taken = kind;
            return std::nullopt;
        }
        // A hold lasts until its program lets go: an exchange does not wait for it.
        if (kind == Kind::Exchange && seen >> 32 == static_cast<std::uint32_t>(Kind::Hold))
            return other;
        if (left <= slice) {
            // No owner recorded: it was just taking or letting go; one more look.
            if (other.pid != 0 || lastLook)
                return other;
            lastLook = true;
        }
    }
}

void WindowsHold::release()
{
    if (m_taken == Kind::None)
        return;
    std::atomic_ref<std::uint64_t>(*m_record).store(0);
    ReleaseMutex(m_mutex);
    m_taken = Kind::None;
}

std::string holdObjectName(std::string_view path)
{
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const char c : path) {
        hash ^= static_cast<std::uint8_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        hash *= 0x100000001b3u;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string name = "Local\\kdm9-";
    for (int shift = 60; shift >= 0; shift -= 4)
        name += digits[(hash >> shift) & 0xF];
    return name;
}

namespace {

class WindowsInterfaceLock final : public InterfaceLock {
public:
    explicit WindowsInterfaceLock(std::string path) : m_hold(std::move(path)) {}
    std::optional<OtherProcess> hold(std::chrono::milliseconds wait) override { return m_hold.hold(wait); }
    std::optional<OtherProcess> beginExchange() override { return m_hold.beginExchange(); }
    void release() override { m_hold.release(); }

private:
    WindowsHold m_hold;
};

} // namespace

std::unique_ptr<InterfaceLock> systemInterfaceLock(const std::string &path)
{
    return std::make_unique<WindowsInterfaceLock>(path);
}

} // namespace kdm
