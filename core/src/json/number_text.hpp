#pragma once
// The written forms of floating-point numbers: the JSON writers' form and the form a reader's
// message uses for a number it met.

#include <string>

namespace vardello::json {

// The JSON form of a 64-bit float: the shortest digits that read back to the same double,
// plain notation when the first significant digit's decimal exponent lies in -5..15 ("1.0",
// "0.00001", "1000000000000000.0"), else scientific with a signed exponent ("1e+16", "1.5e-7");
// "null" when the number is not finite.
std::string f64_text(double value);

// The same for a 32-bit float: shortest digits at single precision, plain notation for
// exponents -6..12 ("0.15", "1e+13").
std::string f32_text(float value);

// A number as a reader's message names it: shortest round-trip digits, always positional
// ("0.0000001", "18446744073709552000.0"), whole values with ".0".
std::string f64_message_text(double value);

} // namespace vardello::json
