/*
 * Writes floating-point numbers in two stages: the value is first reduced to a sign, its shortest
 * digits and a decimal exponent, then those are laid out in plain or scientific notation. The JSON
 * forms choose the layout by the exponent, while the message form is always plain. The templates
 * keep the caller's type up to the digits, because widening a float first would yield the longer
 * digits of a double.
 */
#include "json/number_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace vardello::json {

namespace {

// A finite number's shortest digits (no leading or trailing zeros, "0" for zero) and the
// decimal exponent of the first one: value = 0.d1d2d3... * 10^(exponent + 1).
struct Digits {
    // Kept apart from the digits, so negative zero is still written as "-0.0".
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

// Needs a finite value: "inf" and "nan" contain no 'e' to split at, so both callers sort those out
// first.
template <class Float>
Digits shortest_digits(Float value) {
    // The longest shortest-form double, such as -1.7976931348623157e+308, takes 24 characters, so
    // the conversion cannot run out of room.
    std::array<char, 64> buffer{};
    // Scientific form without a precision gives the shortest round-trip digits: "-d.ddde+XX".
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::scientific);
    const std::string_view text(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
    Digits out;
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') {
        out.negative = true;
        ++i;
    }
    const std::size_t e = text.find('e', i);
    // Only the point is dropped: "-1.25e+02" leaves the digits "125" and the exponent 2.
    for (; i < e; ++i)
        if (text[i] != '.') out.digits.push_back(text[i]);
    int exponent = 0;
    // from_chars accepts a minus sign but not a plus, so a '+' has to be stepped over.
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
    out.exponent = exponent;
    while (out.digits.size() > 1 && out.digits.back() == '0') out.digits.pop_back();
    return out;
}

// The digits with the decimal point in place; ".0" when there is no fraction.
std::string positional(const Digits& d) {
    std::string out = d.negative ? "-" : "";
    // For the digits "125", exponent -3 gives point -2 and "0.00125", exponent 0 gives point 1 and
    // "1.25", and exponent 4 gives point 5 and "12500.0".
    const long point = static_cast<long>(d.exponent) + 1; // digits before the point
    const long count = static_cast<long>(d.digits.size());
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += d.digits;
    } else if (point >= count) {
        out += d.digits;
        out.append(static_cast<std::size_t>(point - count), '0');
        out += ".0";
    } else {
        out.append(d.digits, 0, static_cast<std::size_t>(point));
        out += '.';
        out.append(d.digits, static_cast<std::size_t>(point), std::string::npos);
    }
    return out;
}

std::string scientific(const Digits& d) {
    std::string out = d.negative ? "-" : "";
    out += d.digits[0];
    if (d.digits.size() > 1) {
        out += '.';
        out.append(d.digits, 1, std::string::npos);
    }
    // The sign is written here for both directions, hence the absolute value after it.
    out += d.exponent < 0 ? "e-" : "e+";
    out += std::to_string(std::abs(d.exponent));
    return out;
}

template <class Float>
std::string writer_text(Float value, int lowest_plain, int highest_plain) {
    // JSON has no literal for NaN or infinity, and the digit step below needs a finite number.
    if (!std::isfinite(value)) return "null";
    const Digits d = shortest_digits(value);
    // Both bounds are inclusive: with 12 as the upper one, 1e12f is written in plain form and
    // 1e13f in scientific.
    if (d.exponent >= lowest_plain && d.exponent <= highest_plain) return positional(d);
    return scientific(d);
}

} // namespace

std::string f64_text(double value) { return writer_text(value, -5, 15); }

std::string f32_text(float value) { return writer_text(value, -6, 12); }

// These words are for messages only; NaN and the infinities are told apart here where the JSON
// forms write null.
std::string f64_message_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    return positional(shortest_digits(value));
}

} // namespace vardello::json
