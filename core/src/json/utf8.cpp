/*
 * Checks UTF-8 by decoding one sequence at a time; the whole-text check hops on by each returned
 * length and stops at the first 0.
 */
#include "json/utf8.hpp"

#include <cstdint>

namespace vardello::json {

// `at` must be below text.size(), as the first byte is read unchecked.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) return 1;
    std::size_t more = 0;
    std::uint32_t cp = 0;
    std::uint32_t lowest = 0;
    if (c >= 0xc2 && c <= 0xdf) {
        more = 1, cp = c & 0x1fu, lowest = 0x80;
    } else if (c >= 0xe0 && c <= 0xef) {
        more = 2, cp = c & 0x0fu, lowest = 0x800;
    } else if (c >= 0xf0 && c <= 0xf4) {
        more = 3, cp = c & 0x07u, lowest = 0x10000;
    } else {
        return 0;
    }
    // With 2 bytes left and `more` = 2, a three-byte sequence is cut short.
    if (text.size() - at <= more) return 0;
    for (std::size_t k = 1; k <= more; ++k) {
        const auto d = static_cast<unsigned char>(text[at + k]);
        if ((d & 0xc0) != 0x80) return 0;
        cp = (cp << 6) | (d & 0x3fu);
    }
    // E0 80 80 decodes to 0, below 0x800, so it is overlong.
    if (cp < lowest || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
    return more + 1;
}

bool valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8_sequence_length(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

} // namespace vardello::json
