#pragma once
// Names the user gives to things the application keeps (saved selections, presets): a bound on
// their length, so that a request can't make a name every later reply carries megabytes of.

#include <cstddef>
#include <string>
#include <string_view>

namespace vardello {

// The most characters a name may have, counted without white space at either end.
inline constexpr std::size_t kLongestGivenName = 200;

// Whether the name, white space trimmed from both ends, has more than 200 characters (UTF-8
// characters; a byte of no well-formed sequence counts as one).
bool given_name_too_long(std::string_view name);

// The refusal of such a name for a `thing` ("preset", "selection").
std::string given_name_too_long_text(std::string_view thing);

} // namespace vardello
