#include "PackageText.h"

#include <cstddef>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace kdm::operations {

namespace {

constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view Substitute = "\x1A";          // U+001A, for a byte that starts no character
constexpr std::string_view Replacement = "\xEF\xBF\xBD"; // U+FFFD, for a character with no mapping

// The converter is given whole characters, this many bytes at most at a time.
constexpr std::size_t RunLimit = 1024;

unsigned char byteAt(std::string_view bytes, std::size_t i)
{
    return static_cast<unsigned char>(bytes[i]);
}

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

// Code page 932 lays a character out as one byte (ASCII, halfwidth katakana
// 0xA1-0xDF) or as a lead byte and a trail byte.
bool isLeadByte(unsigned char b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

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

// What stands for one character the converter could not convert: ASCII as
// it is, anything else U+FFFD.
std::string_view unconverted(std::string_view character)
{
    return character.size() == 1 && byteAt(character, 0) < 0x80 ? character : Replacement;
}

#ifndef _WIN32

// The C library's CP932 (glibc's, also named WINDOWS-31J): Windows' mapping,
// the NEC and IBM rows, the user-defined rows as private use characters.
// Where the C library has no such converter, nothing but ASCII converts.
class CodePage932 {
public:
    CodePage932() : m_converter(iconv_open("UTF-8", "CP932")) {}
    ~CodePage932()
    {
        if (available())
            iconv_close(m_converter);
    }
    CodePage932(const CodePage932 &) = delete;
    CodePage932 &operator=(const CodePage932 &) = delete;

    // Appends a run of whole characters, converted; a lead and trail byte
    // pair that the code page leaves unassigned becomes U+FFFD.
    void append(std::string_view run, std::string &text)
    {
        // A character of n bytes gives at most 4 bytes of UTF-8, U+FFFD
        // included: what is left of the room never falls short of four
        // times what is left of the run.
        const std::size_t start = text.size();
        text.resize(start + 4 * run.size());
        char *out = text.data() + start;
        std::size_t outLeft = 4 * run.size();
        char *in = const_cast<char *>(run.data());
        std::size_t inLeft = run.size();
        if (available())
            iconv(m_converter, nullptr, nullptr, nullptr, nullptr);
        while (inLeft > 0) {
            if (available() && iconv(m_converter, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1))
                break;
            // Stopped before a character it has no mapping for (EILSEQ; a run
            // of whole characters gives no other reason): that character is
            // replaced, and the run goes on after it.
            const std::size_t length = isLeadByte(static_cast<unsigned char>(*in)) && inLeft >= 2 ? 2 : 1;
            const std::string_view converted = unconverted(std::string_view(in, length));
            std::memcpy(out, converted.data(), converted.size());
            out += converted.size();
            outLeft -= converted.size();
            in += length;
            inLeft -= length;
        }
        text.resize(static_cast<std::size_t>(out - text.data()));
    }

private:
    bool available() const { return m_converter != reinterpret_cast<iconv_t>(-1); }

    iconv_t m_converter;
};

#else

// Windows' own code page 932.
class CodePage932 {
public:
    // Appends a run of whole characters, converted; a lead and trail byte
    // pair that the code page leaves unassigned becomes U+FFFD.
    void append(std::string_view run, std::string &text) const
    {
        if (appendConverted(run, text))
            return;
        // Something in the run has no mapping: a character at a time.
        std::size_t i = 0;
        while (i < run.size()) {
            const std::size_t length = isLeadByte(byteAt(run, i)) && i + 1 < run.size() ? 2 : 1;
            const std::string_view character = run.substr(i, length);
            if (!appendConverted(character, text))
                text.append(unconverted(character));
            i += length;
        }
    }

private:
    // Appends the bytes converted, or nothing and false where some character
    // has no mapping.
    static bool appendConverted(std::string_view bytes, std::string &text)
    {
        wchar_t wide[RunLimit];
        const int wideLength = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes.data(),
                                                   static_cast<int>(bytes.size()), wide, static_cast<int>(RunLimit));
        if (wideLength <= 0)
            return false;
        char utf8[3 * RunLimit];
        const int length =
            WideCharToMultiByte(CP_UTF8, 0, wide, wideLength, utf8, static_cast<int>(sizeof utf8), nullptr, nullptr);
        if (length <= 0)
            return false;
        text.append(utf8, static_cast<std::size_t>(length));
        return true;
    }
};

#endif

std::string decodeCodePage932(std::string_view bytes)
{
    CodePage932 converter;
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
