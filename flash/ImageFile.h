// A plain image file, read as raw bytes from its start. The flash takes at
// most 1 MiB from one file; anything past that is never read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

namespace kdm::flash {

inline constexpr std::uint32_t MaxImageBytes = 0x100000;

class ImageFile {
public:
    // Opens a regular file for reading; never creates one. False when the file
    // is missing, not a regular file, or cannot be opened; error() says which.
    [[nodiscard]] bool open(const std::filesystem::path &path);

    // The file's length when it was opened, clamped to MaxImageBytes.
    std::uint32_t length() const { return m_length; }
    // The file's whole length when it was opened.
    std::uintmax_t fullLength() const { return m_fullLength; }

    // Fills `bytes` with the next bytes of the file. False when the file
    // fails or ends first (it was shortened meanwhile, or a read error).
    [[nodiscard]] bool read(std::span<std::uint8_t> bytes);

    // Why the last open or read failed, in the system's words where it has some.
    const std::string &error() const { return m_error; }

private:
    std::ifstream m_file;
    std::uint32_t m_length = 0;
    std::uintmax_t m_fullLength = 0;
    std::string m_error;
};

} // namespace kdm::flash
