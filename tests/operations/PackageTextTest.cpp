/*
 * Checks decodePackageText, which turns a package's raw bytes into UTF-8 text. Bytes that already
 * form valid UTF-8 pass through, apart from one leading byte order mark; anything else is read as
 * Windows code page 932. Each test hands a list of cases, each a set of bytes and the text
 * expected from them, to expectDecoded. The cases cover the Windows mappings, the replacement of
 * bytes that make no character, control bytes that are swapped only outside UTF-8, and long
 * inputs.
 */
#include "operations/PackageText.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kdm::operations {
namespace {

using namespace std::string_view_literals;

// Inputs built with the sv suffix keep their embedded NUL bytes in the string_view.
struct Case {
    const char *name;
    std::string_view bytes;
    std::string_view text; // UTF-8
};

// SCOPED_TRACE names the case on any failure, and EXPECT_EQ lets the remaining cases run.
void expectDecoded(std::initializer_list<Case> cases)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodePackageText(c.bytes), c.text);
    }
}

TEST(PackageText, Utf8IsTakenAsItIs)
{
    // NUL bytes, control bytes and noncharacters count as valid UTF-8 here, so none of them sends
    // the text to code page 932.
    expectDecoded({
        {"empty", "", ""},
        {"ASCII", "download,fpga\\bitstream.bin,&h100000\r\n", "download,fpga\\bitstream.bin,&h100000\r\n"},
        {"Japanese names", "download_hex,\"画像\\ファーム.bin\",0\n", "download_hex,\"画像\\ファーム.bin\",0\n"},
        {"NUL bytes", "a\0b\0"sv, "a\0b\0"sv},
        {"control bytes", "\x1A\x1C\x7F", "\x1A\x1C\x7F"},
        {"noncharacters", "\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xB7\x90", "\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xB7\x90"},
        {"four-byte forms, up to U+10FFFF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        {"longest two- and three-byte forms", "\xDF\xBF\xED\x9F\xBF\xEE\x80\x80", "\xDF\xBF\xED\x9F\xBF\xEE\x80\x80"},
    });
}

TEST(PackageText, OneByteOrderMarkAtTheStartIsDropped)
{
    // The mark is dropped only when UTF-8 follows it; when code page 932 bytes follow, the mark's
    // three bytes are decoded along with them.
    expectDecoded({
        {"before the text", "\xEF\xBB\xBF\"download\",a.bin,0", "\"download\",a.bin,0"},
        {"alone", "\xEF\xBB\xBF", ""},
        {"a second one stays", "\xEF\xBB\xBF\xEF\xBB\xBFz", "\xEF\xBB\xBFz"},
        {"inside the text it stays", "a\xEF\xBB\xBF", "a\xEF\xBB\xBF"},
        // Before text that is not UTF-8 the mark's bytes are code page 932
        // too: a pair with no character and a halfwidth katakana.
        {"before code page 932", "\xEF\xBB\xBF,\x83\x74", "\xEF\xBF\xBDｿ,フ"},
    });
}

TEST(PackageText, OtherTextIsCodePage932)
{
    // A 0x5C trail byte stays inside its pair and does not split the name the way a backslash
    // would.
    expectDecoded({
        {"folder and file", "\x89\xE6\x91\x9C\\\x83\x74\x83\x40\x81\x5B\x83\x80.bin", "画像\\ファーム.bin"},
        {"0x5C as a trail byte is no separator", "\x83\x5C\x83\x74\x83\x67\\\x95\x5C\x8E\xA6.bin", "ソフト\\表示.bin"},
        {"halfwidth katakana", "\xB6\xDE\xBF\xDE\xB3.hex", "ｶﾞｿﾞｳ.hex"},
        {"lowest and highest halfwidth katakana", "\xA1\xDF", "｡ﾟ"},
        {"first and last lead bytes", "\x81\x40\x9F\xFC\xE0\x40\xFC\x4B", "　滌漾黑"},
        {"NUL bytes", "\x83\x74\0a"sv, "フ\0a"sv},
        {"a package", // tests/fuzz/corpus/update_package/shift-jis.v5b
         "download,\x83\x74\x83\x40\x81\x5B\x83\x80\\\x96\x7B\x91\xCC.bin,&H0F8000\r\n"
         "download_hex,\"\x83\x8D\x81\x5B\x83\x5F\\main.hex\",0\r\n",
         "download,ファーム\\本体.bin,&H0F8000\r\n"
         "download_hex,\"ローダ\\main.hex\",0\r\n"},
    });
}

// Where Windows' code page 932 differs from plain Shift-JIS: its mapping of
// the symbols, and its rows of NEC and IBM characters. Each case starts with
// "フ" so that no case could be taken for UTF-8.
TEST(PackageText, WindowsMapping)
{
    expectDecoded({
        {"0x5C and 0x7E are ASCII", "\x83\x74\x5C\x7E", "フ\\~"},
        {"0x815F", "\x83\x74\x81\x5F", "フ\uFF3C"},
        {"0x8160", "\x83\x74\x81\x60", "フ\uFF5E"},
        {"0x8161", "\x83\x74\x81\x61", "フ\u2225"},
        {"0x817C", "\x83\x74\x81\x7C", "フ\uFF0D"},
        {"0x8191", "\x83\x74\x81\x91", "フ\uFFE0"},
        {"0x8192", "\x83\x74\x81\x92", "フ\uFFE1"},
        {"0x81CA", "\x83\x74\x81\xCA", "フ\uFFE2"},
        {"NEC row 13: 0x8740", "\x83\x74\x87\x40", "フ①"},
        {"NEC row 13: 0x8754", "\x83\x74\x87\x54", "フⅠ"},
        {"NEC row 13: 0x8782", "\x83\x74\x87\x82", "フ№"},
        {"NEC row 13: 0x8790, as 0x81E0", "\x83\x74\x87\x90\x81\xE0", "フ≒≒"},
        {"NEC-selected IBM: 0xED40", "\x83\x74\xED\x40", "フ纊"},
        {"NEC-selected IBM: 0xEEF9", "\x83\x74\xEE\xF9", "フ\uFFE2"},
        {"IBM: 0xFA40", "\x83\x74\xFA\x40", "フⅰ"},
        {"IBM: 0xFA54", "\x83\x74\xFA\x54", "フ\uFFE2"},
        {"IBM: 0xFA55", "\x83\x74\xFA\x55", "フ\uFFE4"},
        {"IBM: 0xFA5B", "\x83\x74\xFA\x5B", "フ∵"},
        {"user-defined: first", "\x83\x74\xF0\x40", "フ\uE000"},
        {"user-defined: last", "\x83\x74\xF9\xFC", "フ\uE757"},
    });
}

TEST(PackageText, BytesThatMakeNoCharacter)
{
    // A byte that starts no character becomes 0x1A. A lead byte followed by a byte that cannot be
    // its trail also becomes 0x1A, and the next byte is then read on its own. An unassigned pair
    // becomes U+FFFD, and a lead byte at the very end is dropped.
    expectDecoded({
        {"0x80", "\x80z", "\x1Az"},
        {"0xA0", "\xA0z", "\x1Az"},
        {"0xFD to 0xFF", "\xFD\xFE\xFF", "\x1A\x1A\x1A"},
        {"a lead byte before a blank", "\x82 a", "\x1A a"},
        {"a lead byte before a line break", "a\x82\r\nb", "a\x1A\r\nb"},
        {"a lead byte before NUL", "\x82\0"sv, "\x1A\0"sv},
        {"a lead byte before 0xFF", "\x82\xFF", "\x1A\x1A"},
        {"a lead byte before 0x7F, itself U+001A", "\x82\x7F", "\x1A\x1A"},
        {"an unassigned pair", "\x85\x40z", "\uFFFDz"},
        {"unassigned pairs", "\x81\xAD\xEB\x40\x82\x80", "\uFFFD\uFFFD\uFFFD"},
        {"an unassigned pair whose trail is a lead byte", "\x85\x82\x89\xE6", "\uFFFD画"},
        {"a lead byte at the end", "\x89\xE6\x89", "画"},
        {"lead byte 0x82 alone", "\x82", ""},
        {"lead byte 0x81 alone", "\x81", ""},
        {"lead byte 0x9F alone", "\x9F", ""},
        {"lead byte 0xE0 alone", "\xE0", ""},
        {"lead byte 0xFC alone", "\xFC", ""},
        {"a lead byte after ASCII", "a\x82", "a"},
        {"0x80 at the end", "a\x80", "a\x1A"},
    });
}

TEST(PackageText, BrokenUtf8IsCodePage932)
{
    // Malformed UTF-8 sends the whole text to code page 932, so these bytes are decoded as that
    // code page's pairs and single bytes.
    expectDecoded({
        {"overlong two-byte form", "\xC0\x80", "ﾀ\x1A"},
        {"overlong three-byte form", "\xE0\x9F\xBF", "燹ｿ"},
        {"overlong four-byte form", "\xF0\x8F\xBF\xBF", "\uE04Eｿｿ"},
        {"surrogate", "\xED\xA0\x80", "恝\x1A"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "\uE33F\x1A\x1A"},
        {"cut short at the end", "\xE3\x81", "縺"},
        {"a stray continuation byte", "\xE7\x94\xBB\x94", "逕ｻ"},
    });
}

// As the update tool has always read them: as IBM's PC code pages have them.
TEST(PackageText, ThreeControlBytesOutsideUtf8)
{
    // The three bytes rotate: 0x1A becomes 0x1C, 0x1C becomes 0x7F, and 0x7F becomes 0x1A. Inside
    // valid UTF-8 they stay as they are.
    expectDecoded({
        {"0x1A", "\x1A\x83\x74", "\x1Cフ"},
        {"0x1C", "\x1C\x83\x74", "\x7Fフ"},
        {"0x7F", "\x7F\x83\x74", "\x1Aフ"},
        {"other controls", "\t\x1B\x1D\x83\x74", "\t\x1B\x1Dフ"},
    });
}

// Returns an empty string when count is 0.
std::string repeated(std::string_view piece, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

TEST(PackageText, LongText)
{
    // Long enough to be converted a run at a time, no run ending inside a
    // character, whatever the alignment.
    const std::string pairs = repeated("\x89\xE6", 3000);
    const std::string characters = repeated("画", 3000);
    // The 6000 bytes of pairs decode to 3000 three-byte characters, which is 9000 bytes of UTF-8.
    EXPECT_EQ(decodePackageText(pairs), characters);
    // The leading a shifts every pair by one byte, the unassigned pair in the middle becomes
    // U+FFFD, and the lone lead byte at the end is dropped.
    EXPECT_EQ(decodePackageText("a" + pairs + "\x85\x40" + pairs + "\x82"), "a" + characters + "\uFFFD" + characters);
    // Each three-byte piece decodes to a halfwidth katakana, 0x1A for the lead byte that stands
    // before the blank, and the blank itself.
    EXPECT_EQ(decodePackageText(repeated("\xB6\x82 ", 2000)), repeated("ｶ\x1A ", 2000));

    // Nothing but bytes that make no character.
    const std::size_t size = 1 << 20;
    // Each 0x80 becomes the single byte 0x1A, so the output keeps the 1 MiB length of the input.
    EXPECT_EQ(decodePackageText(std::string(size, '\x80')), std::string(size, '\x1A'));
    // Each two-byte pair becomes the three-byte UTF-8 form of U+FFFD, so 1 MiB of input gives 1.5
    // MiB of output.
    EXPECT_EQ(decodePackageText(repeated("\x85\x40", size / 2)), repeated("\uFFFD", size / 2));
}

} // namespace
} // namespace kdm::operations
