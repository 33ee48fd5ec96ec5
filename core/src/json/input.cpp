/*
 * Reads one JSON value at a time, from text through a TextReader or from a parsed Json value, into
 * typed results or errors. Each reading method branches on `reader_`: with text it looks at the
 * next character and consumes the value as it goes, while a parsed value is only inspected. In
 * text, the Elements, the Members and the Inputs they hand out share one reader and its position,
 * so each element or member value must be read or skipped before the next is asked for. Range,
 * length and unknown-key errors raised here get their position from the reader when the source is
 * text.
 */
#include "json/input.hpp"

#include <limits>

namespace vardello::json {

namespace {

// The nearest 32-bit float to a double, without the undefined conversion of a value beyond
// the float range: from FLT_MAX plus half a unit in the last place on, the result is infinite.
float narrow_to_f32(double value) {
    // This is the midpoint between FLT_MAX and 2^128. A tie rounds to the even neighbour, 2^128,
    // hence `>=` and not `>`. NaN fails both comparisons and goes through the cast.
    constexpr double kOverflow = 0x1.ffffffp+127;
    if (value >= kOverflow) return std::numeric_limits<float>::infinity();
    if (value <= -kOverflow) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

// Exact comparison in list order; if a key were listed twice, the first position would win.
std::optional<std::size_t> key_position(std::span<const std::string_view> keys, std::string_view key) {
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key) return i;
    return std::nullopt;
}

} // namespace

Result<std::optional<Input>> Elements::next() {
    if (reader_) {
        auto more = reader_->next_element(first_);
        if (!more) return std::unexpected(more.error());
        // Success without an element means the array has ended; a fault in the text is the error
        // above.
        if (!*more) return std::optional<Input>{};
        // Nothing of the element has been read yet: the Input stands on the shared reader, and the
        // caller must consume it before calling `next` again.
        return std::optional<Input>(Input::text(*reader_));
    }
    // `index_` stops at the size, so repeated calls keep giving none. It also counts the elements
    // handed out, which `leftover` compares with the array's size.
    if (index_ >= array_->size()) return std::optional<Input>{};
    return std::optional<Input>(Input::value((*array_)[index_++]));
}

Result<std::optional<std::string>> Members::next_key() {
    if (reader_) return reader_->next_key(first_);
    // The iterator moves on only when the next name is asked for, so `value` can still reach the
    // member just named. For {"a":1,"b":2} the calls give a, b, none, and further calls stay at
    // the end.
    if (!started_) {
        current_ = object_->begin();
        started_ = true;
    } else if (current_ != object_->end()) {
        ++current_;
    }
    if (current_ == object_->end()) return std::optional<std::string>{};
    return std::optional<std::string>(current_.key());
}

Result<Input> Members::value() {
    if (reader_) {
        // The colon is taken here or in `skip_value`, not in `next_key`, so in text exactly one of
        // the two must follow each name.
        if (auto c = reader_->colon(); !c) return std::unexpected(c.error());
        return Input::text(*reader_);
    }
    // `started_` is tested first because `current_` refers to no object until `next_key` has run.
    if (!started_ || current_ == object_->end()) return std::unexpected(EngineError::json("value is missing"));
    return Input::value(current_.value());
}

Result<void> Members::skip_value() {
    if (reader_) {
        if (auto c = reader_->colon(); !c) return c;
        return reader_->skip_value();
    }
    // A parsed member needs no skipping, as `next_key` advances by itself.
    return {};
}

Result<void> Input::leftover(const Json& array, std::size_t read) {
    // Only a visitor that stopped early fails here: reading 2 of 3 elements reports the length 3.
    if (read < array.size()) return std::unexpected(invalid_length(array.size(), "fewer elements in array"));
    return {};
}

Result<Number> Input::text_number(std::string_view word) {
    TextReader& r = *reader_;
    const auto p = r.skip_whitespace();
    if (!p) return std::unexpected(r.peek_error("EOF while parsing a value"));
    // The sign is eaten first and passed on as `false`; a digit is left for the reader to take.
    // Any other first character, a plus sign or a point included, is an invalid type.
    if (*p == '-') {
        r.eat();
        return r.number(false);
    }
    if (*p >= '0' && *p <= '9') return r.number(true);
    return std::unexpected(r.invalid_type_here(word));
}

Result<Number> Input::any_number(std::string_view word) {
    if (reader_) return text_number(word);
    Number n;
    // Unsigned must be tested first, because the integer test also holds for unsigned numbers, and
    // one above INT64_MAX wouldn't fit the signed field.
    if (value_->is_number_unsigned()) {
        n.kind = Number::Kind::unsigned_integer;
        n.u = value_->get<std::uint64_t>();
    } else if (value_->is_number_integer()) {
        n.kind = Number::Kind::signed_integer;
        n.i = value_->get<std::int64_t>();
    } else if (value_->is_number_float()) {
        n.kind = Number::Kind::floating;
        n.f = value_->get<double>();
    } else {
        return std::unexpected(invalid_type(found_value(*value_), word));
    }
    return n;
}

Result<std::uint64_t> Input::unsigned_integer(std::uint64_t max, std::string_view word) {
    auto number = any_number(word);
    if (!number) return std::unexpected(number.error());
    const Number n = *number;
    std::optional<EngineError> failure;
    // An integer out of range is an invalid value, a floating number an invalid type. With max
    // 255, 256 fails the first way and 2.5 the second.
    switch (n.kind) {
    case Number::Kind::unsigned_integer:
        if (n.u <= max) return n.u;
        failure = invalid_value(found_unsigned(n.u), word);
        break;
    case Number::Kind::signed_integer:
        // The sign is checked before the cast, since -1 would turn into 2^64 - 1 and pass under
        // the largest `max`.
        if (n.i >= 0 && static_cast<std::uint64_t>(n.i) <= max) return static_cast<std::uint64_t>(n.i);
        failure = invalid_value(found_signed(n.i), word);
        break;
    case Number::Kind::floating: failure = invalid_type(found_float(n.f), word); break;
    }
    return std::unexpected(reader_ ? reader_->positioned(*failure) : *failure);
}

Result<std::int64_t> Input::signed_integer(std::int64_t min, std::int64_t max, std::string_view word) {
    auto number = any_number(word);
    if (!number) return std::unexpected(number.error());
    const Number n = *number;
    std::optional<EngineError> failure;
    switch (n.kind) {
    case Number::Kind::unsigned_integer:
        // A negative `max` must be ruled out before the cast, or it would become a huge bound that
        // lets nearly every unsigned number in.
        if (max >= 0 && n.u <= static_cast<std::uint64_t>(max)) return static_cast<std::int64_t>(n.u);
        failure = invalid_value(found_unsigned(n.u), word);
        break;
    case Number::Kind::signed_integer:
        if (n.i >= min && n.i <= max) return n.i;
        failure = invalid_value(found_signed(n.i), word);
        break;
    case Number::Kind::floating: failure = invalid_type(found_float(n.f), word); break;
    }
    return std::unexpected(reader_ ? reader_->positioned(*failure) : *failure);
}

Result<double> Input::f64() {
    if (reader_) {
        auto n = text_number("f64");
        if (!n) return std::unexpected(n.error());
        // Integers are welcome here, but above 2^53 they may be rounded: 9007199254740993 becomes
        // 9007199254740992.
        if (n->kind == Number::Kind::unsigned_integer) return static_cast<double>(n->u);
        if (n->kind == Number::Kind::signed_integer) return static_cast<double>(n->i);
        return n->f;
    }
    if (value_->is_number()) return value_->get<double>();
    return std::unexpected(invalid_type(found_value(*value_), "f64"));
}

Result<float> Input::f32() {
    if (reader_) {
        auto n = text_number("f32");
        if (!n) return std::unexpected(n.error());
        // Rounds once, from the number as written; going through `f64` could round twice and land
        // on a neighbouring float.
        return n->nearest_f32();
    }
    // Integers also go straight to float for a single rounding. Even the largest 64-bit value is
    // far inside the float range, so only the floating case needs `narrow_to_f32`.
    if (value_->is_number_unsigned()) return static_cast<float>(value_->get<std::uint64_t>());
    if (value_->is_number_integer()) return static_cast<float>(value_->get<std::int64_t>());
    if (value_->is_number_float()) return narrow_to_f32(value_->get<double>());
    return std::unexpected(invalid_type(found_value(*value_), "f32"));
}

Result<bool> Input::boolean() {
    if (!reader_) {
        if (value_->is_boolean()) return value_->get<bool>();
        return std::unexpected(invalid_type(found_value(*value_), "a boolean"));
    }
    TextReader& r = *reader_;
    const auto p = r.skip_whitespace();
    if (!p) return std::unexpected(r.peek_error("EOF while parsing a value"));
    if (*p == 't' || *p == 'f') {
        r.eat();
        // `p` keeps the first letter after `eat`, so it still selects the rest of the word and the
        // result.
        if (auto e = r.ident(*p == 't' ? "rue" : "alse"); !e) return std::unexpected(e.error());
        return *p == 't';
    }
    return std::unexpected(r.invalid_type_here("a boolean"));
}

Result<std::string> Input::string(std::size_t longest) {
    auto text = data_string();
    // A failed read and a short enough string leave by the same return. The length counts bytes
    // and is known only once the whole string has been read; exactly `longest` bytes still pass.
    if (!text || text->size() <= longest) return text;
    EngineError failure = invalid_length(text->size(), expected_string_of_at_most(longest));
    return std::unexpected(reader_ ? reader_->positioned(std::move(failure)) : std::move(failure));
}

Result<std::string> Input::data_string() {
    if (!reader_) {
        if (value_->is_string()) return value_->get<std::string>();
        return std::unexpected(invalid_type(found_value(*value_), "a string"));
    }
    TextReader& r = *reader_;
    const auto p = r.skip_whitespace();
    if (!p) return std::unexpected(r.peek_error("EOF while parsing a value"));
    if (*p == '"') {
        r.eat();
        return r.string();
    }
    return std::unexpected(r.invalid_type_here("a string"));
}

Result<Json> Input::any() {
    if (reader_) return read_json_value(*reader_);
    // Hands back a copy, so the result doesn't depend on the borrowed value.
    return *value_;
}

Result<void> Input::skip() {
    if (reader_) return reader_->skip_value();
    return {};
}

Result<bool> Input::null() {
    if (!reader_) return value_->is_null();
    TextReader& r = *reader_;
    // At the end of the text the empty optional differs from 'n' too, so this gives false and
    // leaves the error to the read that follows. Only whitespace has been consumed, so the same
    // Input can still read the value.
    if (r.skip_whitespace() != 'n') return false;
    r.eat();
    // Once the n is eaten there is no way back: a misspelt null is an error, not false.
    if (auto e = r.ident("ull"); !e) return std::unexpected(e.error());
    return true;
}

Result<void> Input::unit_payload() {
    // Uses the reader unchecked, so it may be called only for text, as `enumeration` does.
    TextReader& r = *reader_;
    const auto p = r.skip_whitespace();
    if (!p) return std::unexpected(r.peek_error("EOF while parsing a value"));
    if (*p == 'n') {
        r.eat();
        return r.ident("ull");
    }
    return std::unexpected(r.invalid_type_here("unit"));
}

Result<std::size_t> Input::enumeration(std::span<const std::string_view> keys) {
    if (!reader_) {
        std::string key;
        const Json* payload = nullptr;
        if (value_->is_string()) {
            key = value_->get<std::string>();
        } else if (value_->is_object()) {
            // The size check comes before begin(), which has no member to give in an empty object.
            if (value_->size() != 1) return std::unexpected(invalid_value(found_map(), "map with a single key"));
            key = value_->begin().key();
            payload = &value_->begin().value();
        } else {
            return std::unexpected(invalid_type(found_value(*value_), "string or map"));
        }
        // The key is matched before the payload is looked at.
        const auto position = key_position(keys, key);
        if (!position) return std::unexpected(unknown_variant(key, keys));
        // `payload` stays null for the plain string form; in the object form only a null value is
        // accepted, as in {"key": null}.
        if (payload && !payload->is_null()) return std::unexpected(invalid_type(found_value(*payload), "unit"));
        return *position;
    }
    TextReader& r = *reader_;
    const auto p = r.skip_whitespace();
    if (!p) return std::unexpected(r.peek_error("EOF while parsing a value"));
    if (*p == '"') {
        r.eat();
        auto key = r.string();
        if (!key) return std::unexpected(key.error());
        const auto position = key_position(keys, *key);
        if (!position) return std::unexpected(r.positioned(unknown_variant(*key, keys)));
        return *position;
    }
    if (*p != '{') return std::unexpected(r.peek_error("expected value"));
    if (auto e = r.enter(); !e) return std::unexpected(e.error());
    r.eat();
    // The lambda gathers every early failure into one result, so that `leave` below runs on each
    // path and stays paired with `enter`.
    Result<std::size_t> position = [&]() -> Result<std::size_t> {
        const auto q = r.skip_whitespace();
        if (!q) return std::unexpected(r.peek_error("EOF while parsing a value"));
        if (*q == '}') return std::unexpected(r.peek_error("expected value"));
        if (*q != '"') return std::unexpected(r.peek_error("key must be a string"));
        r.eat();
        auto key = r.string();
        if (!key) return std::unexpected(key.error());
        const auto found = key_position(keys, *key);
        if (!found) return std::unexpected(r.positioned(unknown_variant(*key, keys)));
        if (auto c = r.colon(); !c) return std::unexpected(c.error());
        // The key has already been matched, so an unknown key is reported ahead of a wrong
        // payload, as for a parsed value.
        if (auto u = unit_payload(); !u) return std::unexpected(u.error());
        return *found;
    }();
    r.leave();
    if (!position) return position;
    const auto q = r.skip_whitespace();
    if (!q) return std::unexpected(r.error("EOF while parsing an object"));
    // Only the closing brace may follow the payload: a second member fails here at its comma,
    // where a parsed object fails on its size.
    if (*q != '}') return std::unexpected(r.error("expected value"));
    r.eat();
    return position;
}

} // namespace vardello::json
