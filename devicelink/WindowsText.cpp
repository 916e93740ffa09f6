/*
 * Converts text between UTF-8 and UTF-16 through the system's code-page calls, and turns error
 * codes into message text. Each conversion first asks for the size it needs, with no buffer, then
 * fills a string of that size.
 */
#include "WindowsText.h"

#include <windows.h>

namespace kdm {

std::string utf8(std::wstring_view text)
{
    if (text.empty())
        return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    // A failed sizing call returns 0, which leaves the result empty.
    std::string result(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size, nullptr, nullptr);
    return result;
}

std::wstring wide(std::string_view text)
{
    if (text.empty())
        return {};
    // With MB_ERR_INVALID_CHARS, malformed UTF-8 makes this return 0, so the result is empty.
    const int size =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0)
        return {};
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), result.data(), size);
    return result;
}

std::string systemMessage(unsigned long error)
{
    wchar_t *buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    // When FormatMessageW fails, the buffer stays null and the length is 0, so the view is empty.
    std::wstring_view text(buffer ? buffer : L"", length);
    // "Access is denied.\r\n" becomes "Access is denied".
    while (!text.empty() &&
           (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.'))
        text.remove_suffix(1);
    // With no message, error 5 becomes "system error 5".
    std::string result = text.empty() ? "system error " + std::to_string(error) : utf8(text);
    // Frees the allocated buffer only after the result is built, since `text` points into it.
    LocalFree(buffer);
    return result;
}

} // namespace kdm
