// The text of an update package as UTF-8. Packages are written on Windows,
// most in the Japanese system code page (code page 932: Shift-JIS as Windows
// extends it, with the NEC and IBM rows); a package that is valid UTF-8 is
// taken as such.
#pragma once

#include <string>
#include <string_view>

namespace kdm::operations {

// The text of an update package as UTF-8.
//
// Bytes that are valid UTF-8 (shortest forms only, no surrogates, nothing
// past U+10FFFF; NUL and noncharacters allowed) come back as they are, less
// one byte order mark at the very start.
//
// Any other bytes are read as code page 932, with Windows' own mapping
// (0x5C "\", 0x7E "~", 0x815F U+FF3C, 0x8160 U+FF5E, 0x8161 U+2225, ...),
// and as the update tool has always read them:
//  - a byte that starts no character (0x80, 0xA0, 0xFD-0xFF), and a lead
//    byte whose next byte cannot follow it, give U+001A; that next byte then
//    starts the next character;
//  - a lead and trail byte pair the code page leaves unassigned gives U+FFFD;
//  - a lead byte at the very end, a character cut short, gives nothing;
//  - the control bytes 0x1A, 0x1C and 0x7F give U+001C, U+007F and U+001A,
//    as in IBM's PC code pages.
std::string decodePackageText(std::string_view bytes);

} // namespace kdm::operations
