/*
 * Shortens text for messages, cutting between characters and not inside a well-formed sequence.
 */
#include "base/quoted_text.hpp"

#include <fmt/format.h>

namespace vardello {

std::size_t first_characters(std::string_view text, std::size_t count) {
    std::size_t i = 0;
    for (std::size_t n = 0; n < count && i < text.size(); ++n) {
        // The first byte is taken whatever it is, so a stray continuation byte counts as a
        // character.
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xc0) == 0x80) ++i;
    }
    return i;
}

std::string quoted_text(std::string_view text) {
    const std::size_t kept = first_characters(text, kQuotedCharacters);
    if (kept == text.size()) return std::string(text);
    return fmt::format("{}\u2026 ({} bytes in all)", text.substr(0, kept), text.size());
}

} // namespace vardello
