// Hex-record images for tests: a full image of counted bytes, and the byte it
// puts at each address.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace kdm::test {

// Byte k of hexImage(count, seed).
inline std::uint8_t hexImageByte(std::size_t k, int seed)
{
    return static_cast<std::uint8_t>((k * 7 + seed) & 0xFF);
}

// A full hex-record image of `count` bytes from address 0, 16 to a line.
inline std::string hexImage(std::size_t count, int seed)
{
    std::string text = ":020000040000FA\r\n";
    for (std::size_t address = 0; address < count; address += 16) {
        char line[64];
        std::snprintf(line, sizeof line, ":10%04X00", unsigned(address));
        text += line;
        for (std::size_t k = address; k < address + 16; ++k) {
            std::snprintf(line, sizeof line, "%02X", unsigned(hexImageByte(k, seed)));
            text += line;
        }
        text += "00\r\n";
    }
    return text + ":00000001FF\r\n";
}

} // namespace kdm::test
