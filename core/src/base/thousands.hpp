#pragma once
// Numbers for people: "1,234,567".

#include <cstdint>
#include <span>
#include <string>

namespace vardello {

// The number in decimal with "," before every group of three digits counted from the right
// (never in front): 999 gives "999", 1000 gives "1,000".
std::string format_thousands(std::uint64_t value);

// The exact product of the factors (1 for none), however many digits it has, written the same
// way: for counts a message reports that no fixed-width integer holds.
std::string format_thousands_product(std::span<const std::uint64_t> factors);

} // namespace vardello
