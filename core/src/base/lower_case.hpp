#pragma once
// Unicode's default full lower-case mapping (ICU, root locale): the one lowering that compares
// saved-selection names and sorts font names.

#include <optional>
#include <string>
#include <string_view>

namespace vardello {

// The text lowered: context-dependent (a final capital sigma becomes the final small sigma) and
// one-to-many (İ becomes i and a combining dot above). None for bytes that are not well-formed
// UTF-8 or a text over 2^31 - 1 bytes, which can't be mapped.
std::optional<std::string> full_lower_case(std::string_view text);

} // namespace vardello
