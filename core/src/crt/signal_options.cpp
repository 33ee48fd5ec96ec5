/*
 * Brings the numeric signal options into their ranges and leaves the connection, decoder, chroma
 * and delay line as given.
 */
#include "crt/signal_options.hpp"

#include <algorithm>
#include <cmath>

namespace vardello::crt {

namespace {

float clamped(float value, float fallback, float lo, float hi) {
    // Tested first, because std::clamp would hand a NaN back unchanged and turn an infinity into a
    // limit instead of the default.
    if (!std::isfinite(value)) return fallback;
    return std::clamp(value, lo, hi);
}

} // namespace

SignalOptions clamp_signal_options(SignalOptions options) {
    const SignalOptions defaults;
    options.phase_error = clamped(options.phase_error, defaults.phase_error, -30.0f, 30.0f);
    options.saturation = clamped(options.saturation, defaults.saturation, 0.0f, 2.0f);
    options.brightness = clamped(options.brightness, defaults.brightness, -0.3f, 0.3f);
    options.contrast = clamped(options.contrast, defaults.contrast, 0.5f, 1.5f);
    return options;
}

} // namespace vardello::crt
