// A simulated unit's flash kept in a file, mapped into memory: every erase
// and write is in the file as it happens, as a real part keeps what was
// written to it, so a program that is killed leaves behind what it wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace kdm::sim {

class FlashFile {
public:
    // Opens the image at `path`, creating it erased (0xFF) when it is
    // missing, and maps its `size` bytes. Null, with why in `error`, when it
    // cannot be; a file of another size is somebody else's and is left
    // untouched.
    static std::unique_ptr<FlashFile> open(const std::filesystem::path &path, std::size_t size, std::string &error);
    ~FlashFile();
    FlashFile(const FlashFile &) = delete;
    FlashFile &operator=(const FlashFile &) = delete;

    std::span<std::uint8_t> bytes() { return {m_bytes, m_size}; }

    // Asks the system to write what changed to the disk now. False when it cannot.
    bool sync();

private:
    FlashFile() = default;
    void mapped(void *view, std::size_t size, bool created);

    std::uint8_t *m_bytes = nullptr;
    std::size_t m_size = 0;
    // The system's handles on the file and its mapping, one implementation
    // per system (FlashFilePosix.cpp, FlashFileWindows.cpp); null until mapped.
    struct Handles;
    std::unique_ptr<Handles> m_handles;
};

} // namespace kdm::sim
