#pragma once
// The syntax layer under every reader of JSON text and JSON bytes: one forward pass over the
// input that knows where it stands (line, column, nesting depth) and gives the syntax messages
// ("expected `,` or `]`", "EOF while parsing a string", ...) with that place. The record
// readers (json/input.hpp) drive it token by token; it never builds a value of its own except
// the scalars it is asked for.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace vardello::json {

// A JSON number as written: unsigned and negative integers keep their kind; anything with a
// fraction or exponent, and an integer beyond the 64-bit range, is a float.
struct Number {
    enum class Kind : std::uint8_t { unsigned_integer, signed_integer, floating };
    Kind kind = Kind::unsigned_integer;
    std::uint64_t u = 0; // when unsigned_integer
    std::int64_t i = 0;  // when signed_integer (always negative)
    double f = 0.0;      // when floating
    std::string_view text; // the number as it stands in the input

    // The nearest 32-bit float to the number as written (not by way of a 64-bit rounding);
    // beyond the 32-bit range an infinity.
    float nearest_f32() const;
};

// The wording of a number in "invalid type" / "invalid value" messages.
std::string found_number(const Number& number);

class TextReader {
public:
    // Arrays and objects that a reader enters at this level fail; skipped values may nest deeper.
    static constexpr int kDepthLimit = 128;

    // The input is borrowed and must outlive the reader. JSON text and JSON bytes are read
    // alike: strings that are read must be valid UTF-8.
    explicit TextReader(std::string_view input) : input_(input) {}

    // Skips whitespace and returns the next byte without taking it; none at the end.
    std::optional<unsigned char> skip_whitespace();
    std::optional<unsigned char> peek() const {
        if (index_ < input_.size()) return static_cast<unsigned char>(input_[index_]);
        return std::nullopt;
    }
    void eat() { ++index_; }
    std::size_t index() const { return index_; }

    // Errors at the place where reading stands, or counting the byte just looked at.
    EngineError error(std::string_view message) const;
    EngineError peek_error(std::string_view message) const;
    // Adds the current place to an error that has none (the record rules' errors).
    EngineError positioned(EngineError error) const;

    // The rest of a literal whose first byte was taken ("ull" after 'n').
    Result<void> ident(std::string_view rest);
    // A number; for a negative one the '-' has been taken and positive is false.
    Result<Number> number(bool positive);
    // A string's decoded text; the opening quote has been taken.
    Result<std::string> string();
    // Passes over one value of any depth without recursing and without the depth limit.
    Result<void> skip_value();

    // Reads a value that the caller cannot take and words the "invalid type" error for it; a
    // syntax fault met on the way is returned instead.
    EngineError invalid_type_here(std::string_view expected);

    // One level deeper, checked before the opening bracket or brace is taken; leave() undoes it.
    Result<void> enter();
    void leave() { ++remaining_depth_; }

    // Before each array element: true when one follows (the reader then stands at it), false
    // at the closing bracket, which is left for end_sequence. `first` starts true.
    Result<bool> next_element(bool& first);
    // Before each object member: its decoded name when one follows (the reader then stands
    // after the name), none at the closing brace, which is left for end_map.
    Result<std::optional<std::string>> next_key(bool& first);

    Result<void> colon();         // the ':' after a member name
    Result<void> end_sequence();  // the ']' after an array's elements
    Result<void> end_map();       // the '}' after an object's members
    Result<void> end_document();  // only whitespace after the document's value

private:
    std::optional<unsigned char> next_char() {
        if (index_ < input_.size()) return static_cast<unsigned char>(input_[index_++]);
        return std::nullopt;
    }
    Result<Number> number_tail(bool positive, std::uint64_t significand, std::size_t start, bool long_integer,
                               bool zero_significand);
    Result<Number> exponent(bool positive, std::size_t start, bool zero_significand);
    Result<Number> finish_float(bool positive, std::size_t start);
    Result<void> escape(std::string& out);
    Result<std::uint16_t> hex_escape();
    Result<void> skip_string();
    Result<void> skip_number();

    std::string_view input_;
    std::size_t index_ = 0;
    int remaining_depth_ = kDepthLimit;
};

} // namespace vardello::json
