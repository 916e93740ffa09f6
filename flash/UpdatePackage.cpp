/*
 * Parses update package text and its fields. splitPackage cuts the text into lines, skips blank
 * ones, collects every field in one flat list across lines and groups that list in threes into
 * records. The helpers then turn a record's fields into a kind, a 24-bit flash address and an
 * image path below the package folder.
 */
#include "UpdatePackage.h"

#include "HexRecords.h"
#include "ImageFile.h"

#include "protocol/UnitProtocol.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <memory>
#include <map>
#include <set>
#include <span>
#include <utility>

namespace kdm::flash {

namespace {

constexpr std::uint32_t LastFlashAddress = 0xFFFFFF;

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The fields of one line. Text after a closing quote, up to the next comma,
// belongs to no field; a quote left open ends with the line.
void appendFields(std::string_view line, std::vector<std::string> &fields)
{
    // Example: `"a,b" x , c` gives the fields "a,b" and "c": the text after the closing quote up
    // to the comma is dropped. `a,` gives "a" and an empty field.
    std::size_t pos = 0;
    while (true) {
        while (pos < line.size() && isBlank(line[pos]))
            ++pos;
        std::string field;
        std::size_t comma;
        if (pos < line.size() && line[pos] == '"') {
            const std::size_t close = line.find('"', pos + 1);
            // A quoted field keeps its inner blanks untrimmed. Without a closing quote it runs to
            // the line's end, and comma becomes npos, which ends the line.
            field = line.substr(pos + 1, close == std::string_view::npos ? std::string_view::npos : close - pos - 1);
            comma = close == std::string_view::npos ? std::string_view::npos : line.find(',', close + 1);
        } else {
            comma = line.find(',', pos);
            field = trimmed(line.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
        }
        fields.push_back(std::move(field));
        if (comma == std::string_view::npos)
            return;
        pos = comma + 1;
    }
}

} // namespace

SplitPackage splitPackage(std::string_view text)
{
    constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";
    if (text.substr(0, Utf8Mark.size()) == Utf8Mark)
        text.remove_prefix(Utf8Mark.size());

    std::vector<std::string> fields;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(start, end - start);
        // A blank line would otherwise read as one empty field and shift every
        // later record by a field, so that records are silently skipped.
        if (!trimmed(line).empty())
            appendFields(line, fields);
        // With no break found, end equals the size, start then passes it and the loop ends. A CR
        // directly followed by LF counts as one break.
        start = end + ((end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ? 2 : 1);
    }

    SplitPackage split;
    std::size_t i = 0;
    // Groups by position in the flat field list, so one record may span lines. Up to two fields
    // left at the end become leftover.
    for (; i + 3 <= fields.size(); i += 3)
        split.records.push_back({std::move(fields[i]), std::move(fields[i + 1]), std::move(fields[i + 2])});
    split.leftover.assign(std::make_move_iterator(fields.begin() + static_cast<std::ptrdiff_t>(i)),
                          std::make_move_iterator(fields.end()));
    return split;
}

std::vector<PackageRecord> parsePackage(std::string_view text)
{
    return splitPackage(text).records;
}

std::optional<RecordKind> recordKind(std::string_view kind)
{
    static constexpr std::array<std::pair<std::string_view, RecordKind>, 5> kinds{{
        {"download", RecordKind::Download},
        {"download_hex", RecordKind::DownloadHex},
        {"download_hex_prog", RecordKind::DownloadHexProg},
        {"download_hex_prog_write", RecordKind::DownloadHexProgWrite},
        {"download_hex_short", RecordKind::DownloadHexShort},
    }};
    // Linear search over five names with exact, case-sensitive comparison.
    for (const auto &[name, value] : kinds) {
        if (name == kind)
            return value;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> parseAddress(std::string_view field)
{
    field = trimmed(field);
    int base = 10;
    if (field.size() >= 2 && field[0] == '&' && (field[1] == 'h' || field[1] == 'H')) {
        field.remove_prefix(2);
        base = 16;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value, base);
    // Rejects an empty field ("&h" alone included), a sign, any trailing character, a number too
    // large for 64 bits, and anything above 0xFFFFFF. Example: "&h1F1000" gives 0x1F1000.
    if (field.empty() || error != std::errc{} || end != field.data() + field.size() || value > LastFlashAddress)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::string flashAddressText(std::uint64_t address)
{
    char text[16];
    // %06llX pads with zeros to at least six upper-case digits: 0xF8000 becomes "0x0F8000".
    std::snprintf(text, sizeof text, "0x%06llX", static_cast<unsigned long long>(address));
    return text;
}

std::filesystem::path imagePath(const std::filesystem::path &packageFolder, std::string_view file)
{
    std::u8string relative;
    // Bytes go into a char8_t string, so the path reads the field as UTF-8.
    for (char c : file)
        relative.push_back(static_cast<char8_t>(c == '\\' ? '/' : c));
    // The file is always below the package's folder, even when named with a leading separator.
    const std::size_t first = relative.find_first_not_of(u8'/');
    // A name made only of separators becomes empty, which leaves the package folder itself.
    relative.erase(0, first == std::u8string::npos ? relative.size() : first);
    return packageFolder / std::filesystem::path(relative);
}

} // namespace kdm::flash
