#pragma once
// Float to integer conversion that never runs into undefined behaviour: the value is truncated
// towards zero, clamped to the target's range, and NaN becomes 0. Use it for every conversion
// of a value that can be out of range.

#include <cmath>
#include <concepts>
#include <limits>

namespace vardello {

template <std::integral T, std::floating_point F>
constexpr T saturate_cast(F value) {
    if (value != value) return T{0};
    constexpr F lo = static_cast<F>(std::numeric_limits<T>::min());
    // The largest integer value may not be representable; compare against 2^bits instead.
    constexpr F hi_exclusive = static_cast<F>(std::numeric_limits<T>::max() / 2 + 1) * F(2);
    if (value <= lo) return std::numeric_limits<T>::min();
    if (value >= hi_exclusive) return std::numeric_limits<T>::max();
    return static_cast<T>(value);
}

} // namespace vardello
