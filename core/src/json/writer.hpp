#pragma once
// JSON text in two layouts: compact (no whitespace at all; the PNG note) and indented (one
// member or element a line, two spaces a level; project and presets files). Numbers are
// written from the width of what they come from: a 32-bit float with the shortest digits of
// the 32-bit value, a 64-bit one with those of the double (json/number_text.hpp).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"

namespace vardello::json {

enum class Layout : std::uint8_t { compact, indented };

class Writer {
public:
    explicit Writer(Layout layout = Layout::compact) : layout_(layout) {}

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // The next member's name; its value follows with one of the calls below.
    void key(std::string_view name);

    void null();
    void boolean(bool value);
    void unsigned_integer(std::uint64_t value);
    void signed_integer(std::int64_t value);
    void f32(float value);  // null when not finite
    void f64(double value); // null when not finite
    void string(std::string_view text);
    // A parsed or built value: object members in the value's (bytewise) order, integers as
    // integers, floats by the 64-bit rules.
    void value(const Json& value);

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    struct Frame {
        bool object;
        bool has_value;
    };
    void before_value();
    void new_item(Frame& frame);
    void close(bool object);

    Layout layout_;
    std::string out_;
    std::vector<Frame> frames_;
    bool after_key_ = false;
};

// Appends a JSON string: quotes, `\"`, `\\`, the short escapes \b \t \n \f \r, `\u00xx` for
// the other control characters; everything else, non-ASCII included, as it is, except that a
// byte starting no well-formed UTF-8 sequence is written as U+FFFD.
void append_json_string(std::string& out, std::string_view text);

// What a JSON string holds for the non-ASCII byte at `at`: the well-formed UTF-8 sequence that
// starts there, or U+FFFD for a byte that starts none (text from outside, a file name, may not be
// UTF-8, and what is written must always read back), and how many bytes of the text that takes.
struct StoredUtf8 {
    std::string_view utf8;
    std::size_t consumed;
};
StoredUtf8 stored_utf8_at(std::string_view text, std::size_t at);

// The bytes a reader gets back for a text written as a JSON string, which its bounds are
// measured by: up to three times the text's own when it isn't UTF-8.
std::size_t stored_text_size(std::string_view text);

} // namespace vardello::json
