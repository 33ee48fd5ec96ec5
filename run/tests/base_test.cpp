/*
 * Pins down the exact results of the base helpers: error texts, elapsed milliseconds, replacement
 * of ill-formed UTF-8 and splitting on Unicode white space. The tests share no state and compare
 * literal inputs with literal results.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "run/base/elapsed.hpp"
#include "run/base/run_error.hpp"
#include "run/base/utf8_text.hpp"

namespace vardello::run {
namespace {

TEST(RunErrorTest, MessagesPassUnchangedAndIoErrorsShowTheSystemText) {
    EXPECT_EQ(run_error_message(RunError::message("the Ultimate at x: \"a\"")), "the Ultimate at x: \"a\"");
    // The system's text for the error number, then the number itself; EACCES is 13 on Linux.
    EXPECT_EQ(run_error_message(RunError::io(EACCES)), "Permission denied (os error 13)");
    EXPECT_EQ(RunError::io(EACCES).os_errno(), EACCES);
    EXPECT_EQ(run_error_message(RunError::io_text("failed to fill whole buffer")), "failed to fill whole buffer");
}

TEST(ElapsedTest, SecondsAndNanosecondsMakeMilliseconds) {
    EXPECT_EQ(elapsed_milliseconds(std::chrono::nanoseconds(0)), 0.0);
    EXPECT_EQ(elapsed_milliseconds(std::chrono::nanoseconds(1'500'000)), 1.5);
    // EXPECT_EQ compares doubles exactly, so the single nanosecond past three seconds must survive
    // the conversion.
    EXPECT_EQ(elapsed_milliseconds(std::chrono::nanoseconds(3'000'000'001)), 3000.000001);
}

TEST(Utf8TextTest, IllFormedBytesBecomeOneMarkPerMaximalSubpart) {
    // U+FFFD, the replacement character, in UTF-8.
    const std::string mark = "\xEF\xBF\xBD";
    struct Case {
        std::string bytes;
        std::string text;
    };
    // Some literals are split before "b" because a hex escape takes in every hex digit after it,
    // and b is one.
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xFF" "b", "a" + mark + "b"},
        {"a\xE2\x82" "b", "a" + mark + "b"},           // a cut three-byte sequence: one mark
        {"\xE2\x82", mark},                              // cut at the end
        {"\xC0\xAF", mark + mark},                       // overlong lead: each byte alone
        {"\xED\xA0\x80", mark + mark + mark},            // a surrogate: no valid prefix past the lead
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},        // four bytes, well-formed
        {"\xF4\x90\x80\x80", mark + mark + mark + mark}, // above U+10FFFF
    };
    for (const Case& c : cases) EXPECT_EQ(lossy_utf8(c.bytes), c.text) << c.bytes;
}

TEST(Utf8TextTest, UnicodeWhiteSpaceIsSplitOn) {
    // The bytes E2 80 89 are U+2009, a thin space. It is followed by a plain space, and runs like
    // this one or "\r\n" must give no empty words.
    const std::vector<std::string_view> words = split_unicode_space("HTTP/1.1\xE2\x80\x89 200  OK\r\nServer: x");
    // ASSERT ends the test here on a wrong count, before the indexing below could run past the
    // end.
    ASSERT_EQ(words.size(), 5u);
    EXPECT_EQ(words[0], "HTTP/1.1");
    EXPECT_EQ(words[1], "200");
    EXPECT_EQ(words[3], "Server:");
}

} // namespace
} // namespace vardello::run
