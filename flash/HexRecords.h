// Hex-record images: text files of ":" records whose data records fill the
// update tool's 32 KB image buffer.
//
// Only what the unit's images need is read: the data records of the first
// address segment (between the first and the second ":02" record) that start
// below 0x7D80. A record's byte count field is not trusted: the number of data
// bytes follows from the line's length, and the record checksum is skipped.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kdm::flash {

inline constexpr std::size_t ImageBufferSize = 32768;
using ImageBuffer = std::array<std::uint8_t, ImageBufferSize>;

// The two kinds of hex-record image and where each goes in the unit's flash.
enum class HexImageKind {
    Full,  // ":10" records; 32760 bytes at 0xF8000
    Short, // ":10" and ":0E" records; 4088 bytes at 0x1F1000
};

struct HexImageTarget {
    std::uint32_t downloadAddress;
    std::size_t byteCount;
};

constexpr HexImageTarget targetOf(HexImageKind kind)
{
    return kind == HexImageKind::Full ? HexImageTarget{0xF8000, 32760} : HexImageTarget{0x1F1000, 4088};
}

struct HexReadResult {
    bool ok = true;
    std::string problem; // what ended the reader, for diagnosis
    std::size_t bytesStored = 0;
    // Of the stored bytes, those at or beyond the byte count the image's
    // download sends (targetOf(kind).byteCount): they never reach the flash.
    // How many, and the lowest and highest buffer index among them.
    std::size_t bytesUnsent = 0;
    std::uint32_t firstUnsent = 0;
    std::uint32_t lastUnsent = 0;
    explicit operator bool() const { return ok; }
};

// Stores the data bytes of `text` into `buffer` at their load addresses. Bytes
// the text does not supply keep what the buffer held. Ends at the first line
// shorter than 9 characters or the first byte that would land outside the
// buffer; the bytes stored before that stay stored. Lines end in LF, CR LF or CR.
[[nodiscard]] HexReadResult readHexRecords(std::string_view text, HexImageKind kind, ImageBuffer &buffer);

// A hex-record file larger than this is refused unread: the areas it fills
// take 32 KiB, some 90 KiB of text, and even a whole 1 MiB microcontroller's
// image is under 3 MiB.
inline constexpr std::uintmax_t MaxHexFileBytes = 16 * 1024 * 1024;

// The same for a file; also fails when the file cannot be read or is larger
// than MaxHexFileBytes. `text`, when given, receives the text read, so that
// the file is read once whatever else is asked of it.
[[nodiscard]] HexReadResult readHexRecordFile(const std::filesystem::path &path, HexImageKind kind,
                                              ImageBuffer &buffer, std::string *text = nullptr);

// A line of a hex-record text that is no sound record. The readers ignore
// what makes it unsound (its checksum; characters that are not hexadecimal
// digits, where a field's value ends, see hexFieldValue), as the unit's tools
// always have; a package check reports it.
struct HexLineFault {
    enum class Kind {
        NotHexadecimal, // a character after the ":" that is no hexadecimal digit
        NoRecord,       // no ":" first, or no whole hexadecimal pairs after it
        WrongChecksum,  // the record does not sum to zero with its checksum byte
    };
    Kind kind = Kind::WrongChecksum;
    int line = 0; // from 1
    // NotHexadecimal: the column of the first such character (from 1), and
    // it with those that follow it and are no hexadecimal digits either, at
    // most 8 bytes, cut at a UTF-8 character's start.
    int column = 0;
    std::string characters;
    friend bool operator==(const HexLineFault &, const HexLineFault &) = default;
};

// The unsound lines of a hex-record text, in order; at most `limit` of each kind.
// Blank lines and blanks at a line's end are no fault.
std::vector<HexLineFault> hexLineFaults(std::string_view text, std::size_t limit);

// A hexadecimal field's value: its leading hexadecimal digits (either case),
// reading stops at the first other character; 0 when there is none.
std::uint32_t hexFieldValue(std::string_view field);

} // namespace kdm::flash
