#pragma once
// Bytes from outside (file names, request headers, HTTP answers) read as UTF-8 text, and the one
// writer of a code point as UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

namespace vardello {

struct Utf8Decoded {
    char32_t code_point;
    std::size_t length;       // 0: no well-formed sequence starts here
    std::size_t valid_prefix; // bytes that begin a sequence that was cut or broken further on
};

// Decodes the sequence at `at`. When it is ill-formed, `valid_prefix` counts the bytes that a
// well-formed sequence could still have started with (at least 1): the maximal subpart.
Utf8Decoded utf8_decode_at(std::string_view text, std::size_t at);

// The bytes as UTF-8, each maximal ill-formed subsequence replaced by one U+FFFD (the
// replacement practice Unicode recommends, so a cut multi-byte sequence costs one mark).
std::string lossy_utf8(std::string_view bytes);

// Appends a code point (at most U+10FFFF) as UTF-8.
void append_utf8(std::string& out, char32_t code_point);

} // namespace vardello
