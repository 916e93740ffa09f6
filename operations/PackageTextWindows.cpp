// Windows' own code page 932.
#include "CodePage932.h"

#include <windows.h>

namespace kdm::operations::codepage932 {

namespace {

// Appends the bytes converted, or nothing and false where some character
// has no mapping.
bool appendConverted(std::string_view bytes, std::string &text)
{
    wchar_t wide[RunLimit];
    const int wideLength = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                               wide, static_cast<int>(RunLimit));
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

} // namespace

// The system's conversion keeps nothing from one run to the next.
struct Converter::State {};

Converter::Converter() = default;

Converter::~Converter() = default;

void Converter::append(std::string_view run, std::string &text)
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

} // namespace kdm::operations::codepage932
