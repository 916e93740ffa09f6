// Texts to and from Windows' own calls: UTF-16 made UTF-8 and back, and the
// system's message for an error code. Windows only.
#pragma once

#include <string>
#include <string_view>

namespace kdm {

std::string utf8(std::wstring_view text);
// UTF-8 made UTF-16; empty, with the system's error set, when `text` is no UTF-8.
std::wstring wide(std::string_view text);

// Windows' own message for a system error code ("Access is denied"), in the
// user's language, as UTF-8 without the final stop.
std::string systemMessage(unsigned long error);

} // namespace kdm
