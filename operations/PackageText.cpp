#include "PackageText.h"

#include "CodePage932.h"

#include <cstddef>

namespace kdm::operations {

namespace {

using codepage932::byteAt;
using codepage932::isLeadByte;
using codepage932::RunLimit;

constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view Substitute = "\x1A"; // U+001A, for a byte that starts no character

// Well-formed UTF-8: the ranges of the second byte rule out overlong forms,
// surrogates (U+D800-U+DFFF) and code points past U+10FFFF.
bool isUtf8(std::string_view bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char lead = byteAt(bytes, i);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        if (bytes.size() - i < length)
            return false;
        const unsigned char second = byteAt(bytes, i + 1);
        if (second < low || second > high)
            return false;
        for (std::size_t k = 2; k < length; ++k) {
            if ((byteAt(bytes, i + k) & 0xC0) != 0x80)
                return false;
        }
        i += length;
    }
    return true;
}

// What may follow a lead byte; a character is otherwise one byte.
bool isTrailByte(unsigned char b)
{
    return b >= 0x40 && b <= 0xFC && b != 0x7F;
}

bool isSingleByte(unsigned char b)
{
    return b < 0x80 || (b >= 0xA1 && b <= 0xDF);
}

// Three control bytes that the update tool has always read as IBM's PC code
// pages have them (ICU, which it decoded with, takes windows-31j as IBM-943):
// kept so that every package reads as it did. Empty for any other byte.
std::string_view movedControl(unsigned char b)
{
    switch (b) {
    case 0x1A:
        return "\x1C";
    case 0x1C:
        return "\x7F";
    case 0x7F:
        return "\x1A";
    default:
        return {};
    }
}

std::string decodeCodePage932(std::string_view bytes)
{
    codepage932::Converter converter;
    std::string text;
    std::size_t i = 0;
    while (i < bytes.size()) {
        // A run of whole characters for the converter, a pair never split.
        const std::size_t start = i;
        while (i < bytes.size() && i - start < RunLimit - 1) {
            const unsigned char b = byteAt(bytes, i);
            if (isSingleByte(b) && movedControl(b).empty())
                ++i;
            else if (isLeadByte(b) && i + 1 < bytes.size() && isTrailByte(byteAt(bytes, i + 1)))
                i += 2;
            else
                break;
        }
        if (i > start) {
            converter.append(bytes.substr(start, i - start), text);
            continue;
        }
        // A byte no run takes. A lead byte at the very end is a character
        // cut short, and gives nothing; a lead byte before a byte that
        // cannot follow it is a byte on its own, and the next byte starts
        // the next character.
        const unsigned char b = byteAt(bytes, i);
        if (isLeadByte(b) && i + 1 == bytes.size())
            break;
        const std::string_view control = movedControl(b);
        text.append(control.empty() ? Substitute : control);
        ++i;
    }
    return text;
}

} // namespace

std::string decodePackageText(std::string_view bytes)
{
    if (isUtf8(bytes)) {
        if (bytes.substr(0, Utf8Mark.size()) == Utf8Mark)
            bytes.remove_prefix(Utf8Mark.size());
        return std::string(bytes);
    }
    return decodeCodePage932(bytes);
}

} // namespace kdm::operations
