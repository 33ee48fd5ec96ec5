#pragma once
// Unicode white space (the White_Space property) in UTF-8 text: the one trim that names, colour
// texts, report texts and the runners' replies share.

#include <string_view>

namespace vardello {

// Whether a code point has Unicode's White_Space property (25 characters: tab to carriage
// return, space, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_white_space(char32_t code_point);

// The text without white space at its start, at its end, or at both. Bytes that are not
// well-formed UTF-8 are never taken for white space, so any bytes may be passed.
std::string_view trim_leading_white_space(std::string_view text);
std::string_view trim_trailing_white_space(std::string_view text);
std::string_view trim_white_space(std::string_view text);

} // namespace vardello
