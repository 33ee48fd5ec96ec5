#pragma once
// The float infinity a search for the least cost starts from.

#include <limits>

namespace vardello {

inline constexpr float kInfinity = std::numeric_limits<float>::infinity();

} // namespace vardello
