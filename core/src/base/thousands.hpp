#pragma once
// Numbers for people: "1,234,567".

#include <cstdint>
#include <string>

namespace vardello {

// The number in decimal with "," before every group of three digits counted from the right
// (never in front): 999 gives "999", 1000 gives "1,000".
std::string format_thousands(std::uint64_t value);

} // namespace vardello
