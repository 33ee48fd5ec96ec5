#pragma once
// UTF-8 well-formedness, shared by the reader (strings must be valid) and the writer (which
// never writes text that the reader would refuse).

#include <cstddef>
#include <string_view>

namespace vardello::json {

// The length of the well-formed UTF-8 sequence starting at `at` (1 to 4), or 0 when the bytes
// there are not one: overlong forms, surrogates and code points above U+10FFFF are refused.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

bool valid_utf8(std::string_view text);

} // namespace vardello::json
