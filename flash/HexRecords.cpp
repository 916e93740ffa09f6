/*
 * Reads hex-record text into the update tool's image buffer and reports its unsound lines. Lines
 * splits text at LF, CR LF or CR. readHexRecords walks those lines, counting ":02" records to find
 * the first segment, and stores each data pair at its load address, tallying the stored bytes that
 * fall beyond what the download sends. hexLineFaults walks the same lines on its own and judges
 * each record's form and checksum. readHexRecordFile bounds the file's size, reads it whole and
 * passes the text to readHexRecords.
 */
#include "HexRecords.h"

#include "devicelink/SystemReason.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <iterator>
#include <vector>

namespace kdm::flash {

namespace {

// Data records whose address field is at or above this are skipped whole. A record starting just
// below it still stores all its bytes, so bytes can land past it, up to the buffer's end.
constexpr std::uint32_t AddressLimit = 0x7D80;
constexpr std::size_t ShortestLine = 9; // ":", count, address, type: no data at all

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Upper-cases only `head`, so `wanted` must be written in upper case: ":0e" then matches ":0E".
// std::equal over both ranges also demands equal lengths, and every head passed is three
// characters.
bool headIs(std::string_view head, std::string_view wanted)
{
    return std::equal(head.begin(), head.end(), wanted.begin(), wanted.end(),
                      [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; });
}

bool isDataHead(std::string_view head, HexImageKind kind)
{
    return headIs(head, ":10") || (kind == HexImageKind::Short && headIs(head, ":0E"));
}

// The text's lines, one at a time, without their line breaks.
class Lines {
public:
    explicit Lines(std::string_view text) : m_text(text) {}
    // A text ending in a line break yields no empty last line, because m_start then equals the
    // size. A blank line between records is still yielded.
    bool next(std::string_view &line)
    {
        if (m_start >= m_text.size())
            return false;
        const std::size_t end = m_text.find_first_of("\r\n", m_start);
        if (end == std::string_view::npos) {
            line = m_text.substr(m_start);
            m_start = m_text.size();
            return true;
        }
        line = m_text.substr(m_start, end - m_start);
        // A CR directly followed by LF is one break. A lone CR or a lone LF is one break each, so
        // "\r\r\n" makes one empty line between two lines.
        m_start = end + ((m_text[end] == '\r' && end + 1 < m_text.size() && m_text[end + 1] == '\n') ? 2 : 1);
        return true;
    }

private:
    std::string_view m_text;
    std::size_t m_start = 0;
};

} // namespace

std::uint32_t hexFieldValue(std::string_view field)
{
    std::uint32_t value = 0;
    for (char c : field) {
        const int digit = hexDigit(c);
        if (digit < 0)
            break;
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return value;
}

HexReadResult readHexRecords(std::string_view text, HexImageKind kind, ImageBuffer &buffer)
{
    // Dropped so that the first record's ":" stands at index 0.
    constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF"; // editors on Windows like to add it
    if (text.substr(0, Utf8Mark.size()) == Utf8Mark)
        text.remove_prefix(Utf8Mark.size());
    HexReadResult result;
    // The byte count the image's download sends: 32760 for a full image, 4088 for a short one.
    // Bytes stored at or past it are counted as unsent.
    const std::size_t sent = targetOf(kind).byteCount;
    int segment = 0;
    int lineNumber = 0;
    Lines lines(text);
    for (std::string_view line; lines.next(line);) {
        ++lineNumber;
        // A blank line in the middle of the text also counts as short and ends the read.
        if (line.size() < ShortestLine)
            return {false, "line " + std::to_string(lineNumber) + " is shorter than a record", result.bytesStored};
        const std::string_view head = line.substr(0, 3);
        // Each ":02" record moves to the next segment, whatever its address field says. Only data
        // seen while segment is 1 is stored, so everything from the second ":02" on is ignored.
        if (headIs(head, ":02"))
            ++segment;
        std::uint32_t address = hexFieldValue(line.substr(3, 4));
        if (segment != 1 || !isDataHead(head, kind) || address >= AddressLimit)
            continue;
        // Pairs are taken while at least one more character follows them, so the
        // last whole pair of a well-formed record, its checksum, is left out.
        const std::string_view data = line.substr(ShortestLine);
        // Example: a ":10" record of 16 bytes is 43 characters, so its data is 34. Pairs start at
        // 0 through 30, since 32 + 3 > 34 stops the loop, and the 16 data bytes are stored.
        for (std::size_t pair = 0; pair + 3 <= data.size(); pair += 2) {
            if (address >= buffer.size())
                return {false, "line " + std::to_string(lineNumber) + " writes past the image buffer",
                        result.bytesStored};
            if (address >= sent) {
                // firstUnsent starts at 0, so the first unsent byte must set it outright; std::min
                // alone would keep 0.
                result.firstUnsent = result.bytesUnsent == 0 ? address : std::min(result.firstUnsent, address);
                result.lastUnsent = std::max(result.lastUnsent, address);
                ++result.bytesUnsent;
            }
            buffer[address++] = static_cast<std::uint8_t>(hexFieldValue(data.substr(pair, 2)));
            ++result.bytesStored;
        }
    }
    return result;
}

std::vector<HexLineFault> hexLineFaults(std::string_view text, std::size_t limit)
{
    constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";
    if (text.substr(0, Utf8Mark.size()) == Utf8Mark)
        text.remove_prefix(Utf8Mark.size());
    constexpr std::size_t ShownBytes = 8;
    std::vector<HexLineFault> faults;
    // One count per HexLineFault::Kind, indexed by the enum's value. A fault is counted even when
    // it is not kept, and a limit of 0 keeps none.
    std::array<std::size_t, 3> ofKind{};
    const auto add = [&](HexLineFault fault) {
        if (ofKind[static_cast<std::size_t>(fault.kind)]++ < limit)
            faults.push_back(std::move(fault));
    };
    Lines lines(text);
    int lineNumber = 0;
    for (std::string_view line; lines.next(line);) {
        ++lineNumber;
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        if (line.empty())
            continue;
        // Searched from the second character on, so a ":" first is never taken as a fault here.
        const auto notHex = std::find_if(line.begin() + 1, line.end(), [](char c) { return hexDigit(c) < 0; });
        if (line.front() == ':' && notHex != line.end()) {
            const auto runEnd = std::find_if(notHex, line.end(), [](char c) { return hexDigit(c) >= 0; });
            // Only ":" and hexadecimal digits stand before it: a column is a byte.
            const auto column = notHex - line.begin() + 1;
            std::string characters(notHex, runEnd);
            if (characters.size() > ShownBytes) {
                std::size_t cut = ShownBytes;
                // Steps back over UTF-8 continuation bytes (10xxxxxx), so the kept bytes never end
                // inside a character. characters[cut] exists because the text is longer than
                // ShownBytes.
                while (cut > 0 && (characters[cut] & 0xC0) == 0x80)
                    --cut;
                characters.resize(cut);
            }
            add({HexLineFault::Kind::NotHexadecimal, lineNumber, static_cast<int>(column), std::move(characters)});
            continue;
        }
        // Every character after the ":" is a digit by now. Odd length means whole pairs, and 11
        // characters is the shortest record: count, two address bytes, type and checksum.
        if (line.front() != ':' || line.size() < 11 || line.size() % 2 == 0) {
            add({HexLineFault::Kind::NoRecord, lineNumber, 0, {}});
            continue;
        }
        unsigned sum = 0;
        // Sums every pair, the checksum included, so a sound record totals 0 modulo 256.
        for (std::size_t at = 1; at + 1 < line.size(); at += 2)
            sum += static_cast<unsigned>(hexDigit(line[at]) * 16 + hexDigit(line[at + 1]));
        if ((sum & 0xFF) != 0)
            add({HexLineFault::Kind::WrongChecksum, lineNumber, 0, {}});
    }
    return faults;
}

HexReadResult readHexRecordFile(const std::filesystem::path &path, HexImageKind kind, ImageBuffer &buffer,
                                std::string *text)
{
    std::error_code error;
    // Checked before opening, so an oversized file is refused without reading any of it.
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error)
        return {false, "cannot open " + path.string() + ": " + systemReason(error)};
    if (size > MaxHexFileBytes)
        return {false, path.string() + " holds " + std::to_string(size) + " bytes, more than any hex-record image (" +
                           std::to_string(MaxHexFileBytes) + ")"};
    // Binary, so CR characters reach Lines unchanged and it can tell the line breaks itself.
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return {false, "cannot open " + path.string()};
    std::string read{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad())
        return {false, "cannot read " + path.string()};
    const HexReadResult result = readHexRecords(read, kind, buffer);
    // Moved out only after parsing, because readHexRecords reads from `read`. On a failed open or
    // read, `text` is left untouched.
    if (text)
        *text = std::move(read);
    return result;
}

} // namespace kdm::flash
