/*
 * Builds the texts of reading failures from two halves: one group of functions words the value
 * that was met, another the shape that was wanted, and the functions returning EngineError join
 * them into one sentence. A reader picks the found text for the value in hand and passes it on
 * with an expected text. The halves are inserted as given, so escaping has to happen before they
 * are joined. Keys taken from the input go through quoted_text instead. No state is kept between
 * calls.
 */
#include "json/messages.hpp"

#include <fmt/format.h>

#include "base/quoted_text.hpp"
#include "json/number_text.hpp"

namespace vardello::json {

std::string found_null() { return "null"; }

std::string found_bool(bool value) { return fmt::format("boolean `{}`", value ? "true" : "false"); }

std::string found_unsigned(std::uint64_t value) { return fmt::format("integer `{}`", value); }

std::string found_signed(std::int64_t value) { return fmt::format("integer `{}`", value); }

std::string found_float(double value) { return fmt::format("floating point `{}`", f64_message_text(value)); }

std::string found_string(std::string_view whole) {
    // The limit counts characters, but `kept` is a length in bytes: it cuts the view here and is
    // compared with whole.size() at the end to tell whether anything was left out.
    const std::size_t kept = first_characters(whole, kQuotedCharacters);
    const std::string_view text = whole.substr(0, kept);
    std::string out = "string \"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Plain char may be signed; without the cast a byte from 0x80 up could turn negative, pass
        // for a control character below 0x20 and never equal 0xc2.
        const auto c = static_cast<unsigned char>(text[i]);
        // `continue` moves on to the next byte of the loop; only bytes without a short escape
        // break out to the tests below.
        switch (c) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        case '\0': out += "\\0"; continue;
        default: break;
        }
        if (c < 0x20 || c == 0x7f) {
            out += fmt::format("\\u{{{:x}}}", c);
        } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            // The C1 control characters U+0080..U+009F are not printable either.
            out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));
            ++i;
        } else {
            // Longer characters pass through byte by byte, so c3 a9 stays c3 a9.
            out += static_cast<char>(c);
        }
    }
    // The ellipsis stands inside the closing quote, and the size is that of the unescaped input.
    if (kept < whole.size()) return fmt::format("{}\u2026\" ({} bytes in all)", out, whole.size());
    out += '"';
    return out;
}

EngineError invalid_type(const std::string& found, std::string_view expected) {
    return EngineError::json(fmt::format("invalid type: {}, expected {}", found, expected));
}

EngineError invalid_value(const std::string& found, std::string_view expected) {
    return EngineError::json(fmt::format("invalid value: {}, expected {}", found, expected));
}

// The record readers pass the index of the first element that did not come, which equals the
// number read: an array of 4 that ends after two gives "invalid length 2, expected an array of
// length 4".
EngineError invalid_length(std::size_t length, std::string_view expected) {
    return EngineError::json(fmt::format("invalid length {}, expected {}", length, expected));
}

// Three keys a, b and c give "one of `a`, `b`, `c`". Only `key` is passed through quoted_text; the
// known keys are inserted as they are.
EngineError unknown_variant(std::string_view key, std::span<const std::string_view> keys) {
    std::string list;
    if (keys.empty()) {
        list = "no variants";
    } else if (keys.size() == 1) {
        list = fmt::format("`{}`", keys[0]);
    } else if (keys.size() == 2) {
        list = fmt::format("`{}` or `{}`", keys[0], keys[1]);
    } else {
        list = "one of ";
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (i > 0) list += ", ";
            list += fmt::format("`{}`", keys[i]);
        }
    }
    return EngineError::json(fmt::format("unknown variant `{}`, expected {}", quoted_text(key), list));
}

EngineError missing_field(std::string_view key) {
    return EngineError::json(fmt::format("missing field `{}`", quoted_text(key)));
}

EngineError duplicate_field(std::string_view key) {
    return EngineError::json(fmt::format("duplicate field `{}`", quoted_text(key)));
}

std::string expected_record(std::string_view name) { return fmt::format("struct {}", name); }

std::string expected_record_elements(std::string_view name, std::size_t n) {
    // Only 1 takes the singular; 0 gives "0 elements".
    return fmt::format("struct {} with {} element{}", name, n, n == 1 ? "" : "s");
}

std::string expected_array_of_length(std::size_t n) { return fmt::format("an array of length {}", n); }

std::string expected_tuple_of_size(std::size_t n) { return fmt::format("a tuple of size {}", n); }

std::string expected_string_of_at_most(std::size_t n) { return fmt::format("a string of at most {} bytes", n); }

} // namespace vardello::json
