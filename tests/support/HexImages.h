// Hex-record images for tests: a full image of counted bytes, and the byte it
// puts at each address; one well-formed record.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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

// One well-formed record: count, address, type, data, checksum.
inline std::string hexRecord(std::uint16_t address, const std::vector<std::uint8_t> &data, std::uint8_t type = 0)
{
    char text[16];
    std::snprintf(text, sizeof text, ":%02X%04X%02X", unsigned(data.size()), unsigned(address), unsigned(type));
    std::string line = text;
    unsigned sum = unsigned(data.size()) + (address >> 8) + (address & 0xFF) + type;
    for (std::uint8_t byte : data) {
        std::snprintf(text, sizeof text, "%02X", unsigned(byte));
        line += text;
        sum += byte;
    }
    std::snprintf(text, sizeof text, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + text;
}

} // namespace kdm::test
