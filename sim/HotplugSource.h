// The text KDM9_SIM_HOTPLUG names, read as it grows: a regular file that lines
// are appended to, followed as `tail -f` follows it, or (not on Windows) a FIFO
// that writers come to and go from. Lines already there count.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace kdm::sim {

class HotplugSource {
public:
    // How long a regular file is left alone at its end before it is looked at again.
    static constexpr std::chrono::milliseconds FollowInterval{100};

    // Opens `path` without waiting for a writer. Null, with why in `error`,
    // when it cannot be or is neither a regular file nor a FIFO.
    static std::unique_ptr<HotplugSource> open(const std::filesystem::path &path, std::string &error);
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

    std::atomic<bool> m_stopped{false};
#ifdef _WIN32
    void *m_file = nullptr;
    void *m_stopEvent = nullptr;
#else
    int m_descriptor = -1;
    int m_ownWriter = -1;     // a FIFO's, so that it never ends when its writers go
    int m_stop[2] = {-1, -1}; // a byte in it wakes the wait
    bool m_regular = false;
#endif
};

} // namespace kdm::sim
