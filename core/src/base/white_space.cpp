#include "base/white_space.hpp"

#include <cstddef>
#include <cstdint>

namespace vardello {
namespace {

// The white space characters are all one to three bytes long, so only those forms are decoded;
// the length of the white space character at `at`, or 0.
std::size_t white_space_length_at(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::size_t left = text.size() - at;
    if (left == 0) return 0;
    const std::uint8_t b0 = byte(at);
    if (b0 < 0x80) return is_white_space(b0) ? 1 : 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        if (left < 2 || (byte(at + 1) & 0xC0) != 0x80) return 0;
        const char32_t c = (static_cast<char32_t>(b0 & 0x1F) << 6) | (byte(at + 1) & 0x3F);
        return is_white_space(c) ? 2 : 0;
    }
    if (b0 >= 0xE1 && b0 <= 0xE3) { // the three-byte white space lies in U+1000-U+3FFF
        if (left < 3 || (byte(at + 1) & 0xC0) != 0x80 || (byte(at + 2) & 0xC0) != 0x80) return 0;
        const char32_t c = (static_cast<char32_t>(b0 & 0x0F) << 12) |
                           (static_cast<char32_t>(byte(at + 1) & 0x3F) << 6) | (byte(at + 2) & 0x3F);
        return is_white_space(c) ? 3 : 0;
    }
    return 0;
}

} // namespace

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim_leading_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (const std::size_t n = white_space_length_at(text, begin)) begin += n;
    return text.substr(begin);
}

std::string_view trim_trailing_white_space(std::string_view text) {
    std::size_t end = text.size();
    for (;;) {
        // The last character is one to three bytes long; try each length whose sequence ends
        // exactly at `end`.
        std::size_t found = 0;
        for (std::size_t n = 1; n <= 3 && n <= end && found == 0; ++n) {
            if (white_space_length_at(text.substr(0, end), end - n) == n) found = n;
        }
        if (found == 0) break;
        end -= found;
    }
    return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
    return trim_trailing_white_space(trim_leading_white_space(text));
}

} // namespace vardello
