#pragma once
// How long a run took, as the replies give it.

#include <chrono>
#include <cstdint>

namespace vardello::run {

// Milliseconds as a floating-point number: the whole seconds and the nanoseconds within the
// second, each converted, then added.
inline double elapsed_milliseconds(std::chrono::nanoseconds elapsed) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto nanoseconds = elapsed - seconds;
    return static_cast<double>(seconds.count()) * 1000.0 + static_cast<double>(nanoseconds.count()) / 1e6;
}

} // namespace vardello::run
