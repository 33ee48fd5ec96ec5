#pragma once
// The numbers a file name's tag carries: "{w}x{h}" and its sides.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace vardello {

// Unsigned decimal: an optional "+" before at least one digit and nothing else, within 64 bits.
std::optional<std::uint64_t> parse_unsigned(std::string_view text);

// "{w}x{h}", split at the first "x", each side read by parse_unsigned.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_size_pair(std::string_view text);

} // namespace vardello
