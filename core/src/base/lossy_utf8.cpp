/*
 * Decodes UTF-8 one sequence at a time, repairs whole texts with that decoder, and encodes single
 * code points. The decoder reports either a length or, on failure, a valid_prefix of at least 1.
 * lossy_utf8 advances by whichever is set, so its loop moves forward on every pass and ends.
 */
#include "base/lossy_utf8.hpp"

#include <cstdint>

namespace vardello {

// `at` must lie inside the text, as the lead byte is read without a check.
Utf8Decoded utf8_decode_at(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80) return {lead, 1, 0};
    std::size_t need;
    char32_t value;
    // Narrowed after some leads to reject overlong forms (E0, F0), surrogates (ED) and values
    // above U+10FFFF (F4).
    std::uint8_t low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {0, 0, 1};
    }
    std::size_t i = 1;
    for (; i <= need; ++i) {
        if (at + i >= text.size()) return {0, 0, i};
        const std::uint8_t b = byte(at + i);
        const std::uint8_t lo = i == 1 ? low : 0x80;
        const std::uint8_t hi = i == 1 ? high : 0xBF;
        // The offending byte is not counted, so lossy_utf8 decodes it afresh: E2 82 41 gives 2
        // here, then "A".
        if (b < lo || b > hi) return {0, 0, i};
        // Six bits join per byte: E2 82 AC builds 0x2, 0x82, then 0x20AC.
        value = (value << 6) | (b & 0x3F);
    }
    return {value, need + 1, 0};
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const Utf8Decoded d = utf8_decode_at(bytes, at);
        if (d.length > 0) {
            out.append(bytes.substr(at, d.length));
            at += d.length;
        } else {
            // One stray byte becomes these three, so the output can outgrow what was reserved.
            out.append("\xEF\xBF\xBD");
            at += d.valid_prefix;
        }
    }
    return out;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace vardello
