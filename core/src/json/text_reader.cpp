/*
 * Reads and checks JSON over one borrowed byte buffer, using a single index that only moves
 * forward and is shared by the reading, skipping and error methods. A caller skips whitespace,
 * looks at the next byte and picks a routine by it; string(), ident() and number(false) expect
 * that byte to be taken already. Arrays run through enter, next_element before each element,
 * end_sequence and leave; objects do the same with next_key, colon and end_map. Numbers flow from
 * number to number_tail, and on to exponent or finish_float when they are not plain 64-bit
 * integers. Unwanted values go through skip_value, which checks syntax without building anything.
 */
#include "json/text_reader.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "base/lossy_utf8.hpp"
#include "json/messages.hpp"
#include "json/utf8.hpp"

namespace vardello::json {

namespace {

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Returns -1 for a byte that is no hex digit, so the caller must test the sign before shifting the
// result into a code unit.
int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The decimal exponent of a number text's first significant digit, for telling an overflow
// from an underflow when the conversion says the value is out of range.
long long magnitude(std::string_view text) {
    // Works on the text alone, so it cannot overflow the way the conversion did. "123.4e5" has
    // three integer digits and exponent 5, giving 2 + 5 = 7; "0.004" has two zeros after the
    // point, giving -3.
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') ++i;
    long long integer_digits = 0;
    bool seen_nonzero = false;
    long long leading_fraction_zeros = 0;
    for (; i < text.size() && is_digit(static_cast<unsigned char>(text[i])); ++i) {
        if (text[i] != '0') seen_nonzero = true;
        // Zeros before the first nonzero digit do not count, so "0.5" leaves integer_digits at 0
        // and the fraction decides the result.
        if (seen_nonzero) ++integer_digits;
    }
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && is_digit(static_cast<unsigned char>(text[i])); ++i) {
            if (seen_nonzero) continue;
            if (text[i] == '0') {
                ++leading_fraction_zeros;
            } else {
                seen_nonzero = true;
            }
        }
    }
    long long exp = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
        for (; i < text.size(); ++i) {
            // Digits stop being added once exp reaches 10^12. That keeps a very long exponent from
            // overflowing while its sign and rough size, which are what the callers compare with
            // 0, stay right.
            if (exp < 1'000'000'000'000LL) exp = exp * 10 + (text[i] - '0');
        }
        if (negative) exp = -exp;
    }
    // With no integer digits the first significant digit sits one place after the leading fraction
    // zeros: "0.5" gives -1, "0.05" gives -2.
    const long long lead = integer_digits > 0 ? integer_digits - 1 : -(leading_fraction_zeros + 1);
    return lead + exp;
}

} // namespace

float Number::nearest_f32() const {
    // "-0" is the integer 0.
    if (kind == Kind::unsigned_integer && u == 0) return 0.0f;
    float value = 0.0f;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // An out-of-range conversion leaves value untouched and does not say which end was passed, so
    // the magnitude decides: "1e39" becomes infinity, "1e-60" becomes zero, each with the sign of
    // the text.
    if (result.ec == std::errc::result_out_of_range) {
        const bool negative = !text.empty() && text[0] == '-';
        if (magnitude(text) > 0) return negative ? -std::numeric_limits<float>::infinity()
                                                 : std::numeric_limits<float>::infinity();
        return negative ? -0.0f : 0.0f;
    }
    return value;
}

std::string found_number(const Number& number) {
    switch (number.kind) {
    case Number::Kind::unsigned_integer: return found_unsigned(number.u);
    case Number::Kind::signed_integer: return found_signed(number.i);
    case Number::Kind::floating: return found_float(number.f);
    }
    // Reached only if kind holds something other than the three enumerators; it gives the function
    // a return on every path.
    return found_float(number.f);
}

std::optional<unsigned char> TextReader::skip_whitespace() {
    while (index_ < input_.size()) {
        const char c = input_[index_];
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
        ++index_;
    }
    return std::nullopt;
}

EngineError TextReader::error(std::string_view message) const {
    // The place is the count of bytes already taken, so a method that takes the offending byte
    // first reports a column that includes it.
    return positioned(EngineError::json(std::string(message)));
}

EngineError TextReader::peek_error(std::string_view message) const {
    // Counts one byte past the index, since the offending byte has been looked at but not taken.
    // In "[1 2" with the index at 3, on the '2', at is 4 and the column is 4. At the end of the
    // input there is no such byte, and the clamp makes this the same place as error().
    const std::size_t at = std::min(index_ + 1, input_.size());
    // Lines are counted by a scan from the start, so successful reading pays nothing for them.
    // Columns count bytes, not characters, and are 0 straight after a newline.
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < at; ++i) {
        if (input_[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return EngineError::json(std::string(message), line, at - line_start);
}

EngineError TextReader::positioned(EngineError error) const {
    // An error that already has a line keeps it, so the innermost place wins when errors pass
    // through several layers.
    if (error.line()) return error;
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < index_; ++i) {
        if (input_[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return EngineError::json(error.detail(), line, index_ - line_start);
}

Result<void> TextReader::ident(std::string_view rest) {
    for (const char expected : rest) {
        // Takes the byte before comparing it, so on a mismatch the reported column includes the
        // wrong byte. What follows the literal is not looked at: the x in "nullx" is left for the
        // caller's next step to refuse.
        const auto c = next_char();
        if (!c) return std::unexpected(error("EOF while parsing a value"));
        if (*c != static_cast<unsigned char>(expected)) return std::unexpected(error("expected ident"));
    }
    return {};
}

Result<Number> TextReader::number(bool positive) {
    // The '-' was taken before the call, so stepping back one puts it into the number's text. The
    // float conversion depends on that for its sign.
    const std::size_t start = positive ? index_ : index_ - 1;
    const auto first = next_char();
    if (!first) return std::unexpected(error("EOF while parsing a value"));
    if (*first == '0') {
        // JSON allows no leading zeros. In "01" the 0 is taken and the 1 only looked at, hence
        // peek_error to place the fault on the 1.
        if (const auto p = peek(); p && is_digit(*p)) return std::unexpected(peek_error("invalid number"));
        return number_tail(positive, 0, start, false, true);
    }
    if (*first >= '1' && *first <= '9') {
        std::uint64_t significand = *first - '0';
        bool long_integer = false;
        while (const auto p = peek()) {
            if (!is_digit(*p)) break;
            const std::uint64_t digit = *p - '0';
            constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
            // Tests before multiplying, so significand never wraps. The limit is
            // 18446744073709551615: with 1844674407370955161 read so far, a next digit of 5 still
            // fits and a 6 sets the flag.
            if (!long_integer && (significand > kMax / 10 || (significand == kMax / 10 && digit > kMax % 10)))
                long_integer = true;
            // Digits are still taken after the flag is set, so the text holds the whole number for
            // finish_float; significand is stale from then on and must not be used.
            eat();
            if (!long_integer) significand = significand * 10 + digit;
        }
        return number_tail(positive, significand, start, long_integer, false);
    }
    return std::unexpected(error("invalid number"));
}

Result<Number> TextReader::number_tail(bool positive, std::uint64_t significand, std::size_t start,
                                       bool long_integer, bool zero_significand) {
    const auto p = peek();
    // An empty optional equals no character, so the end of the input falls through these
    // comparisons to the integer case.
    if (p == '.') {
        eat();
        bool any_digit = false;
        while (const auto d = peek()) {
            if (!is_digit(*d)) break;
            // Tracks whether every digit so far is zero, which exponent() needs:
            // "0.00e99999999999" is zero, while "0.01e99999999999" is out of range.
            if (*d != '0') zero_significand = false;
            any_digit = true;
            eat();
        }
        // A point needs at least one digit after it. "1.x" is an invalid number, while "1." at the
        // end of the input is reported as cut short.
        if (!any_digit) {
            if (peek()) return std::unexpected(peek_error("invalid number"));
            return std::unexpected(peek_error("EOF while parsing a value"));
        }
        if (const auto e = peek(); e == 'e' || e == 'E') return exponent(positive, start, zero_significand);
        return finish_float(positive, start);
    }
    if (p == 'e' || p == 'E') return exponent(positive, start, zero_significand);
    // Must come before the integer cases below, because significand is incomplete when the flag is
    // set.
    if (long_integer) return finish_float(positive, start);
    Number n;
    n.text = input_.substr(start, index_ - start);
    if (positive || significand == 0) {
        // "-0" has neither fraction nor exponent: it is the integer 0.
        n.kind = Number::Kind::unsigned_integer;
        n.u = significand;
    } else if (significand <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
        n.kind = Number::Kind::signed_integer;
        // Negates in unsigned arithmetic, where wrapping is defined. Negating as int64 would
        // overflow for the smallest value.
        n.i = static_cast<std::int64_t>(0 - significand);
    } else {
        return finish_float(positive, start);
    }
    return n;
}

Result<Number> TextReader::exponent(bool positive, std::size_t start, bool zero_significand) {
    eat(); // 'e' or 'E'
    bool positive_exponent = true;
    if (const auto s = peek(); s == '+' || s == '-') {
        positive_exponent = *s == '+';
        eat();
    }
    // At least one digit must follow the optional sign, so "1e" and "1e+" both fail here.
    const auto first = next_char();
    if (!first) return std::unexpected(error("EOF while parsing a value"));
    if (!is_digit(*first)) return std::unexpected(error("invalid number"));
    // exp serves only as a range check; the value itself comes from the text in finish_float. It
    // leaves the loop as soon as it passes 2147483647, so 64 bits cannot overflow.
    std::int64_t exp = *first - '0';
    while (const auto d = peek()) {
        if (!is_digit(*d)) break;
        eat();
        exp = exp * 10 + (*d - '0');
        if (exp > std::numeric_limits<std::int32_t>::max()) {
            // An exponent beyond 32 bits: out of range unless the value is zero or tiny.
            if (!zero_significand && positive_exponent) return std::unexpected(error("number out of range"));
            // Takes the remaining exponent digits so that the index stands after the number and
            // the text is complete.
            while (const auto more = peek()) {
                if (!is_digit(*more)) break;
                eat();
            }
            Number n;
            n.kind = Number::Kind::floating;
            // Reached for a zero significand with a huge exponent of either sign, or a nonzero one
            // with a huge negative exponent: "-5e-99999999999" becomes -0.0.
            n.f = positive ? 0.0 : -0.0;
            n.text = input_.substr(start, index_ - start);
            return n;
        }
    }
    return finish_float(positive, start);
}

Result<Number> TextReader::finish_float(bool positive, std::size_t start) {
    Number n;
    n.kind = Number::Kind::floating;
    n.text = input_.substr(start, index_ - start);
    double value = 0.0;
    // Converts the text as written, sign and exponent included, so the result is rounded once, not
    // built up from significand and exponent.
    const auto result = std::from_chars(n.text.data(), n.text.data() + n.text.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large is an error, too small is a zero that keeps its sign: "1e400" fails, "-1e-400"
        // gives -0.0.
        if (magnitude(n.text) > 0) return std::unexpected(error("number out of range"));
        value = positive ? 0.0 : -0.0;
    } else if (result.ec != std::errc{} || !std::isfinite(value)) {
        return std::unexpected(error("number out of range"));
    }
    n.f = value;
    return n;
}

Result<std::string> TextReader::string() {
    std::string out;
    while (true) {
        // Copies plain stretches in one go, stopping only at a quote, a backslash or a control
        // byte. Bytes of multi-byte characters are all 0x80 or above, so none of them can stop the
        // run.
        const std::size_t run = index_;
        while (index_ < input_.size()) {
            const auto c = static_cast<unsigned char>(input_[index_]);
            if (c == '"' || c == '\\' || c < 0x20) break;
            ++index_;
        }
        out.append(input_.substr(run, index_ - run));
        if (index_ == input_.size()) return std::unexpected(error("EOF while parsing a string"));
        const auto c = static_cast<unsigned char>(input_[index_]);
        if (c == '"') {
            ++index_;
            // UTF-8 is checked once, over the whole decoded text, when the closing quote has been
            // taken; the reported place is therefore after the quote, not at the bad byte.
            if (!valid_utf8(out)) return std::unexpected(error("invalid unicode code point"));
            return out;
        }
        ++index_;
        if (c == '\\') {
            if (auto r = escape(out); !r) return std::unexpected(r.error());
        } else {
            return std::unexpected(error("control character (\\u0000-\\u001F) found while parsing a string"));
        }
    }
}

// The backslash has been taken. Appends the decoded character to out; on failure out may hold part
// of the string, which string() discards.
Result<void> TextReader::escape(std::string& out) {
    const auto c = next_char();
    if (!c) return std::unexpected(error("EOF while parsing a string"));
    switch (*c) {
    case '"': out += '"'; return {};
    case '\\': out += '\\'; return {};
    case '/': out += '/'; return {};
    case 'b': out += '\b'; return {};
    case 'f': out += '\f'; return {};
    case 'n': out += '\n'; return {};
    case 'r': out += '\r'; return {};
    case 't': out += '\t'; return {};
    case 'u': break;
    default: return std::unexpected(error("invalid escape"));
    }
    const auto first = hex_escape();
    if (!first) return std::unexpected(first.error());
    const std::uint16_t n1 = *first;
    if (n1 >= 0xdc00 && n1 <= 0xdfff) return std::unexpected(error("lone leading surrogate in hex escape"));
    // A code unit outside the surrogate range is a whole character on its own. The trailing half
    // was refused above, so what remains below is a leading one.
    if (n1 < 0xd800 || n1 > 0xdbff) {
        append_utf8(out, n1);
        return {};
    }
    // A leading surrogate must be followed by the escape of a trailing one.
    for (const char expected : {'\\', 'u'}) {
        const auto p = peek();
        if (!p) return std::unexpected(error("EOF while parsing a string"));
        eat();
        if (*p != static_cast<unsigned char>(expected)) return std::unexpected(error("unexpected end of hex escape"));
    }
    const auto second = hex_escape();
    if (!second) return std::unexpected(second.error());
    const std::uint16_t n2 = *second;
    if (n2 < 0xdc00 || n2 > 0xdfff) return std::unexpected(error("lone leading surrogate in hex escape"));
    // Each surrogate carries ten bits, joined and then offset by 0x10000. For D83D and DE00: 0x3D
    // << 10 is 0xF400, or 0x200 gives 0xF600, plus 0x10000 is U+1F600.
    append_utf8(out, static_cast<char32_t>(((static_cast<std::uint32_t>(n1 - 0xd800) << 10) | (n2 - 0xdc00u)) + 0x10000u));
    return {};
}

Result<std::uint16_t> TextReader::hex_escape() {
    // Needs the index to be no greater than the input's size, or the unsigned subtraction would
    // wrap. With fewer than four bytes left the input counts as cut short, whatever those bytes
    // are, and the index moves to the end so the error is placed there.
    if (input_.size() - index_ < 4) {
        index_ = input_.size();
        return std::unexpected(error("EOF while parsing a string"));
    }
    std::uint16_t n = 0;
    for (int k = 0; k < 4; ++k) {
        const int v = hex_value(static_cast<unsigned char>(input_[index_]));
        ++index_;
        if (v < 0) return std::unexpected(error("invalid escape"));
        n = static_cast<std::uint16_t>((n << 4) | v);
    }
    return n;
}

// Follows the same scan as string() but keeps no text and does not check UTF-8. The opening quote
// has been taken.
Result<void> TextReader::skip_string() {
    while (true) {
        while (index_ < input_.size()) {
            const auto c = static_cast<unsigned char>(input_[index_]);
            if (c == '"' || c == '\\' || c < 0x20) break;
            ++index_;
        }
        if (index_ == input_.size()) return std::unexpected(error("EOF while parsing a string"));
        const auto c = static_cast<unsigned char>(input_[index_]);
        if (c == '"') {
            ++index_;
            return {};
        }
        if (c != '\\') return std::unexpected(error("control character (\\u0000-\\u001F) found while parsing a string"));
        ++index_;
        // A skipped string's escapes are checked for form only; any code unit passes.
        const auto e = next_char();
        if (!e) return std::unexpected(error("EOF while parsing a string"));
        switch (*e) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
        case 'u':
            if (auto r = hex_escape(); !r) return std::unexpected(r.error());
            break;
        default: return std::unexpected(error("invalid escape"));
        }
    }
}

// Checks the form of a number and never its range, so a skipped "1e999" passes although number()
// would refuse it. Any '-' has been taken by the caller.
Result<void> TextReader::skip_number() {
    const auto first = peek();
    if (first) eat();
    if (first == '0') {
        if (const auto p = peek(); p && is_digit(*p)) return std::unexpected(peek_error("invalid number"));
    } else if (first && *first >= '1' && *first <= '9') {
        while (const auto p = peek()) {
            if (!is_digit(*p)) break;
            eat();
        }
    } else {
        return std::unexpected(error("invalid number"));
    }
    if (peek() == '.') {
        eat();
        bool any_digit = false;
        while (const auto p = peek()) {
            if (!is_digit(*p)) break;
            eat();
            any_digit = true;
        }
        if (!any_digit) return std::unexpected(peek_error("invalid number"));
    }
    if (const auto e = peek(); e == 'e' || e == 'E') {
        eat();
        if (const auto s = peek(); s == '+' || s == '-') eat();
        const auto d = peek();
        if (!d || !is_digit(*d)) {
            // Takes the offending byte, if there is one, so that the reported column includes it.
            if (d) eat();
            return std::unexpected(error("invalid number"));
        }
        while (const auto p = peek()) {
            if (!is_digit(*p)) break;
            eat();
        }
    }
    return {};
}

Result<void> TextReader::skip_value() {
    // The open containers, innermost last: a byte each, so any depth costs only memory.
    std::vector<unsigned char> open;
    // The container whose element is being read is held here, apart from the stack; open holds
    // just the ones outside it. For [1,{"a":2}] at the 2, enclosing is '{' and open holds one '['.
    std::optional<unsigned char> enclosing;
    while (true) {
        // Each turn of the outer loop reads one value, or only the opening bracket of a container.
        // The inner loop then closes whatever ends there and stops where the next value must
        // begin.
        const auto p = skip_whitespace();
        if (!p) return std::unexpected(peek_error("EOF while parsing a value"));
        std::optional<unsigned char> frame;
        switch (*p) {
        case 'n': eat(); if (auto r = ident("ull"); !r) return r; break;
        case 't': eat(); if (auto r = ident("rue"); !r) return r; break;
        case 'f': eat(); if (auto r = ident("alse"); !r) return r; break;
        case '-': eat(); if (auto r = skip_number(); !r) return r; break;
        case '"': eat(); if (auto r = skip_string(); !r) return r; break;
        case '[':
        case '{':
            // The container around the new one goes onto the stack before the new one takes its
            // place.
            if (enclosing) open.push_back(*enclosing);
            enclosing.reset();
            eat();
            frame = *p;
            break;
        default:
            if (is_digit(*p)) {
                if (auto r = skip_number(); !r) return r;
                break;
            }
            // A ']' straight after a comma also ends up here, since after a comma the outer loop
            // insists on a value.
            return std::unexpected(peek_error("expected value"));
        }
        // False straight after an opening bracket, where a first item or the closing bracket may
        // come but no comma. True once a value is complete, where only a comma or the closing
        // bracket may come.
        bool accept_comma = false;
        unsigned char current = 0;
        if (frame) {
            current = *frame;
        } else if (enclosing) {
            current = *enclosing;
            enclosing.reset();
            accept_comma = true;
        } else if (!open.empty()) {
            current = open.back();
            open.pop_back();
            accept_comma = true;
        } else {
            // A scalar outside any container is the whole value, so the bytes after it are left
            // for the caller.
            return {};
        }
        while (true) {
            const auto q = skip_whitespace();
            if (!q) {
                return std::unexpected(peek_error(current == '[' ? "EOF while parsing a list"
                                                                 : "EOF while parsing an object"));
            }
            if (*q == ',' && accept_comma) {
                eat();
                break;
            }
            if ((*q == ']' && current == '[') || (*q == '}' && current == '{')) {
                eat();
                if (open.empty()) return {};
                current = open.back();
                open.pop_back();
                accept_comma = true;
                // A closed container is itself a finished value of the one around it, so the loop
                // goes round again. This is how "]]}" is unwound without reading a value in
                // between.
                continue;
            }
            if (accept_comma) {
                return std::unexpected(peek_error(current == '[' ? "expected `,` or `]`" : "expected `,` or `}`"));
            }
            break;
        }
        // An object needs a name and a colon before its next value. This runs both after '{' and
        // after a comma, so a '}' that follows a comma fails as a missing key.
        if (current == '{') {
            const auto q = skip_whitespace();
            if (!q) return std::unexpected(peek_error("EOF while parsing an object"));
            if (*q != '"') return std::unexpected(peek_error("key must be a string"));
            eat();
            if (auto r = skip_string(); !r) return r;
            const auto c = skip_whitespace();
            if (!c) return std::unexpected(peek_error("EOF while parsing an object"));
            if (*c != ':') return std::unexpected(peek_error("expected `:`"));
            eat();
        }
        enclosing = current;
    }
}

EngineError TextReader::invalid_type_here(std::string_view expected) {
    // The caller must already stand on the value's first byte, as whitespace is not skipped here.
    // The end of the input maps to 0 and falls to the default case.
    const auto p = peek();
    std::string found;
    switch (p.value_or(0)) {
    case 'n': eat(); if (auto r = ident("ull"); !r) return r.error(); found = found_null(); break;
    case 't': eat(); if (auto r = ident("rue"); !r) return r.error(); found = found_bool(true); break;
    case 'f': eat(); if (auto r = ident("alse"); !r) return r.error(); found = found_bool(false); break;
    case '-': {
        eat();
        const auto n = number(false);
        if (!n) return n.error();
        found = found_number(*n);
        break;
    }
    case '"': {
        eat();
        const auto s = string();
        if (!s) return s.error();
        found = found_string(*s);
        break;
    }
    // Brackets are not taken and their contents are not read, so the place is just before the
    // bracket; for scalars it is after the value.
    case '[': found = found_sequence(); break;
    case '{': found = found_map(); break;
    default:
        if (p && is_digit(*p)) {
            const auto n = number(true);
            if (!n) return n.error();
            found = found_number(*n);
            break;
        }
        return peek_error("expected value");
    }
    return positioned(invalid_type(found, expected));
}

Result<void> TextReader::enter() {
    // The count starts at 128 and failure comes on reaching 0, so 127 levels can be open and the
    // 128th is refused. The count is put back on failure, so a failed enter must not be paired
    // with leave().
    if (--remaining_depth_ == 0) {
        ++remaining_depth_;
        return std::unexpected(peek_error("recursion limit exceeded"));
    }
    return {};
}

Result<bool> TextReader::next_element(bool& first) {
    auto p = skip_whitespace();
    if (!p) return std::unexpected(peek_error("EOF while parsing a list"));
    // Tested before the comma rules, so an empty array and the end of a filled one both finish
    // here.
    if (*p == ']') return false;
    // A comma is accepted only between elements. For "[,1]" first is still true, so the comma is
    // left in place and true is returned; the caller's value reader then meets it.
    if (*p == ',' && !first) {
        eat();
        p = skip_whitespace();
    } else if (first) {
        first = false;
    } else {
        return std::unexpected(peek_error("expected `,` or `]`"));
    }
    if (!p) return std::unexpected(peek_error("EOF while parsing a value"));
    // A closing bracket is reached here only after a comma was taken, as in "[1,]".
    if (*p == ']') return std::unexpected(peek_error("trailing comma"));
    return true;
}

Result<std::optional<std::string>> TextReader::next_key(bool& first) {
    auto p = skip_whitespace();
    if (!p) return std::unexpected(peek_error("EOF while parsing an object"));
    // An empty optional means the object has ended, which differs from a member whose name is the
    // empty string.
    if (*p == '}') return std::optional<std::string>{};
    if (*p == ',' && !first) {
        eat();
        p = skip_whitespace();
    } else if (first) {
        first = false;
    } else {
        return std::unexpected(peek_error("expected `,` or `}`"));
    }
    if (!p) return std::unexpected(peek_error("EOF while parsing a value"));
    if (*p == '}') return std::unexpected(peek_error("trailing comma"));
    // The name must be checked for its quote here, because string() assumes the quote was taken
    // and would otherwise treat any byte as text.
    if (*p != '"') return std::unexpected(peek_error("key must be a string"));
    eat();
    auto key = string();
    if (!key) return std::unexpected(key.error());
    return std::optional<std::string>(std::move(*key));
}

Result<void> TextReader::colon() {
    const auto p = skip_whitespace();
    if (!p) return std::unexpected(peek_error("EOF while parsing an object"));
    if (*p != ':') return std::unexpected(peek_error("expected `:`"));
    eat();
    return {};
}

Result<void> TextReader::end_sequence() {
    const auto p = skip_whitespace();
    if (!p) return std::unexpected(peek_error("EOF while parsing a list"));
    if (*p == ']') {
        eat();
        return {};
    }
    if (*p == ',') {
        eat();
        // A caller may stop before the array is used up. "[1,2,3]" left after two elements gives
        // "trailing characters"; only a comma directly before the ']' gives "trailing comma".
        if (skip_whitespace() == ']') return std::unexpected(peek_error("trailing comma"));
    }
    return std::unexpected(peek_error("trailing characters"));
}

Result<void> TextReader::end_map() {
    const auto p = skip_whitespace();
    if (!p) return std::unexpected(peek_error("EOF while parsing an object"));
    if (*p == '}') {
        eat();
        return {};
    }
    // The comma is only looked at, so the error is placed on it, and what follows it is not
    // examined.
    if (*p == ',') return std::unexpected(peek_error("trailing comma"));
    return std::unexpected(peek_error("trailing characters"));
}

Result<void> TextReader::end_document() {
    // Any byte left after whitespace is an error, so two values in a row such as "1 2" fail at the
    // second one.
    if (skip_whitespace()) return std::unexpected(peek_error("trailing characters"));
    return {};
}

} // namespace vardello::json
