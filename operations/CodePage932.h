// Code page 932 for PackageText.cpp: the byte classes its decoder and the
// converters share, and the converter, one implementation per system
// (PackageTextIconv.cpp, PackageTextWindows.cpp). Internal to operations/.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace kdm::operations::codepage932 {

inline constexpr std::string_view Replacement = "\xEF\xBF\xBD"; // U+FFFD, for a character with no mapping

// The converter is given whole characters, this many bytes at most at a time.
inline constexpr std::size_t RunLimit = 1024;

inline unsigned char byteAt(std::string_view bytes, std::size_t i)
{
    return static_cast<unsigned char>(bytes[i]);
}

// Code page 932 lays a character out as one byte (ASCII, halfwidth katakana
// 0xA1-0xDF) or as a lead byte and a trail byte.
inline bool isLeadByte(unsigned char b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// What stands for one character the converter could not convert: ASCII as
// it is, anything else U+FFFD.
inline std::string_view unconverted(std::string_view character)
{
    return character.size() == 1 && byteAt(character, 0) < 0x80 ? character : Replacement;
}

// The system's converter from code page 932 to UTF-8, made once per text.
class Converter {
public:
    Converter();
    ~Converter();
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    // Appends a run of whole characters, RunLimit bytes at most, converted; a
    // lead and trail byte pair that the code page leaves unassigned becomes U+FFFD.
    void append(std::string_view run, std::string &text);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace kdm::operations::codepage932
