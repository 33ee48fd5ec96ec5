/*
 * Checks the white space helpers at two levels: the trim functions, which work on UTF-8 text, and
 * is_white_space, which takes a code point. One table of encoded characters drives the positive
 * trimming cases, and a second lists inputs where bytes resemble white space but must survive.
 * Nothing is shared between the tests beyond the constant table.
 */
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/white_space.hpp"

namespace vardello {
namespace {

// The 25 characters with the White_Space property, in UTF-8.
constexpr std::string_view kWhiteSpace[] = {
    "\t", "\n", "\v", "\f", "\r", " ", "\xc2\x85", "\xc2\xa0", "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81",
    "\xe2\x80\x82", "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86", "\xe2\x80\x87", "\xe2\x80\x88",
    "\xe2\x80\x89", "\xe2\x80\x8a", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80"};

TEST(WhiteSpace, EachOfTheTwentyFiveIsTrimmedAtEitherEnd) {
    for (std::string_view w : kWhiteSpace) {
        SCOPED_TRACE(::testing::PrintToString(std::string(w)));
        // The single w between a and b must survive all three calls, and the doubled w at the end
        // shows that trimming repeats until a kept character is met.
        const std::string text = std::string(w) + "a" + std::string(w) + "b" + std::string(w) + std::string(w);
        EXPECT_EQ(trim_white_space(text), std::string("a") + std::string(w) + "b");
        EXPECT_EQ(trim_leading_white_space(text), std::string("a") + std::string(w) + "b" + std::string(w) + std::string(w));
        EXPECT_EQ(trim_trailing_white_space(text), std::string(w) + "a" + std::string(w) + "b");
    }
}

TEST(WhiteSpace, LookalikesAndBrokenBytesStay) {
    struct Case {
        std::string_view text;
        std::string_view trimmed;
    };
    // Trimming has to match whole sequences: U+3001 differs from U+3000 only in its last byte, and
    // a lone \xa0 or \x85 is just the tail of a two-byte blank.
    const Case cases[] = {
        {"\x1c" "a\x1f", "\x1c" "a\x1f"},             // information separators: Python's isspace, not White_Space
        {"\xe2\x80\x8b" "a", "\xe2\x80\x8b" "a"},     // zero width space U+200B
        {"a\xe3\x80\x81", "a\xe3\x80\x81"},           // ideographic comma U+3001
        {"\xa0" "a\x85", "\xa0" "a\x85"},             // continuation bytes alone
        {"a\xe3\x80", "a\xe3\x80"},                   // U+3000 cut short
        {" \xc2", "\xc2"},                            // a cut lead byte after a blank
        {"\xc3\xa9\xe2\x80\x83", "\xc3\xa9"},         // é then an em space
        {"", ""},
        {" \t\r\n", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(trim_white_space(c.text), c.trimmed) << ::testing::PrintToString(std::string(c.text));
}

TEST(WhiteSpace, PropertyByCodePoint) {
    // The argument is a code point, so 0x85 counts here although the single byte \x85 stays in
    // text.
    EXPECT_TRUE(is_white_space(0x3000));
    EXPECT_TRUE(is_white_space(0x85));
    EXPECT_FALSE(is_white_space(0x1C));
    EXPECT_FALSE(is_white_space(0x200B));
    EXPECT_FALSE(is_white_space(0xFEFF));
}

} // namespace
} // namespace vardello
