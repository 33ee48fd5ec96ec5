/*
 * Reads the numbers in a file name strictly, giving none for malformed or oversized text instead
 * of a partial value.
 */
#include "opening/size_pair.hpp"

#include <limits>

namespace vardello {

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, since unsigned arithmetic would wrap silently:
        // 18446744073709551615 still passes, and the same number ending in 6 is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_size_pair(std::string_view text) {
    const auto cut = text.find('x');
    if (cut == std::string_view::npos) return std::nullopt;
    const auto w = parse_unsigned(text.substr(0, cut));
    const auto h = parse_unsigned(text.substr(cut + 1));
    if (!w || !h) return std::nullopt;
    return std::pair{*w, *h};
}

} // namespace vardello
