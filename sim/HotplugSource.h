// The text KDM9_SIM_HOTPLUG names, read as it grows: a regular file that lines
// are appended to, followed by name as `tail -F` follows it, or (not on
// Windows) a FIFO that writers come to and go from. Lines already there
// count. A file cut shorter than what was read is read again from its start;
// a new file under the name (renamed over the old one, or removed and made
// again; not on Windows) is read from its start; a file that does not exist
// yet is waited for.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace kdm::sim {

class HotplugSource {
public:
    // How long a regular file is left alone at its end before it is looked at again.
    static constexpr std::chrono::milliseconds FollowInterval{100};

    // Opens `path` without waiting for a writer, or for the file when there
    // is none yet. Null, with why in `error`, when it cannot be read or is
    // neither a regular file nor a FIFO.
    static std::unique_ptr<HotplugSource> open(const std::filesystem::path &path, std::string &error);
    // There was no file at `path` when it was opened: next() waits for one.
    bool waitingForFile() const { return m_waitingForFile; }
    ~HotplugSource();
    HotplugSource(const HotplugSource &) = delete;
    HotplugSource &operator=(const HotplugSource &) = delete;

    // Waits until there is more text and returns it. nullopt once stop() has
    // been called, or when the source fails (then `error` says why).
    std::optional<std::string> next(std::string &error);
    // From any thread: a next() that waits returns at once, and every later one too.
    void stop();

private:
    HotplugSource() = default;
    // One implementation per system (HotplugSourcePosix.cpp,
    // HotplugSourceWindows.cpp). What has come since the last read, at most
    // `room` bytes: the count, 0 when nothing has, nullopt when the source
    // fails (then `error` says why).
    std::optional<std::size_t> readMore(char *into, std::size_t room, std::string &error);
    // Waits until more may have come or stop() is called. False when the
    // wait fails (then `error` says why).
    bool waitForMore(std::string &error);

    std::atomic<bool> m_stopped{false};
    bool m_waitingForFile = false;
    // The system's handles on the source and on the wake of stop(); null
    // until opened.
    struct Handles;
    std::unique_ptr<Handles> m_handles;
};

} // namespace kdm::sim
