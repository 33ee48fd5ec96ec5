#pragma once
// A text from outside as an error message quotes it: whole when it is short, else its first 300
// characters marked as cut, with its length, so that a message stays readable (and small)
// whatever a request or a file holds.

#include <cstddef>
#include <string>
#include <string_view>

namespace vardello {

// How many characters of a text a message quotes.
inline constexpr std::size_t kQuotedCharacters = 300;

// The bytes of the first `count` UTF-8 characters of `text` (a partial sequence counts as one).
std::size_t first_characters(std::string_view text, std::size_t count);

// The text when it has at most 300 characters; else its first 300, then "…" and " ({} bytes in
// all)".
std::string quoted_text(std::string_view text);

} // namespace vardello
