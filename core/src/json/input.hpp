#pragma once
// One JSON value to be read, from JSON text or bytes (through a TextReader standing before
// it) or from a parsed value. Every reader of a scalar, a list, an enumeration or a record is
// written once against Input and so behaves alike for all three sources; the differences
// between the sources (positions in messages, how an enumeration's object form or a surplus
// element fails, duplicate member names) live here.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "json/messages.hpp"
#include "json/text_reader.hpp"
#include "json/value.hpp"

namespace vardello::json {

// The most bytes a text a record holds may have (a palette's key, a name, a path; a request's
// text argument too): a path's most on Linux, and far more than any name, label or host, so that
// a request or a file can't make a record carry (and every later reply and saved file repeat)
// megabytes. Encoded pixel data is no such text and has no such bound.
inline constexpr std::size_t kLongestText = 4096;
// The most bytes of a path a record stores as the file system gave it (a project's source
// places), which can be longer than one system call takes: far above any real path, and still a
// bound, so that a file can't make a record carry (and every reply repeat) a hundred megabytes.
inline constexpr std::size_t kLongestPathText = std::size_t{1} << 20;

class Input;

// The elements of an array being read, one at a time.
class Elements {
public:
    // The next element, or none after the last. Asking again after none gives none again.
    Result<std::optional<Input>> next();

private:
    friend class Input;
    TextReader* reader_ = nullptr;
    bool first_ = true;
    const Json* array_ = nullptr;
    std::size_t index_ = 0;
};

// The members of an object being read, one at a time: first the name, then either the value
// or a skip.
class Members {
public:
    // The next member's name, or none after the last.
    Result<std::optional<std::string>> next_key();
    // The value of the member just named.
    Result<Input> value();
    // Passes over the value of the member just named, however deeply it nests.
    Result<void> skip_value();

private:
    friend class Input;
    TextReader* reader_ = nullptr;
    bool first_ = true;
    const Json* object_ = nullptr;
    Json::const_iterator current_;
    bool started_ = false;
};

class Input {
public:
    static Input text(TextReader& reader) { return Input(&reader, nullptr); }
    static Input value(const Json& value) { return Input(nullptr, &value); }

    bool from_text() const { return reader_ != nullptr; }

    // Integers without fraction or exponent within [0, max]; `word` names the type in messages
    // ("u8", "u32", "usize").
    Result<std::uint64_t> unsigned_integer(std::uint64_t max, std::string_view word);
    // Integers within [min, max] ("i32").
    Result<std::int64_t> signed_integer(std::int64_t min, std::int64_t max, std::string_view word);
    // Any number.
    Result<double> f64();
    // Any number, to the nearest 32-bit float (from text: of the number as written).
    Result<float> f32();
    Result<bool> boolean();
    // A string of at most `longest` bytes; a longer one fails with "invalid length {n},
    // expected a string of at most {longest} bytes".
    Result<std::string> string(std::size_t longest = kLongestText);
    // A string of any length: a record's encoded pixel data, which its own reader checks.
    Result<std::string> data_string();
    // Any JSON value, kept as it is.
    Result<Json> any();
    // Passes over the value.
    Result<void> skip();
    // For an optional value: true when the value is null (and then it has been taken).
    Result<bool> null();
    // An enumeration given as its key or as an object holding the key alone with a null value;
    // gives the key's position in `keys`.
    Result<std::size_t> enumeration(std::span<const std::string_view> keys);

    // An array of any length. `visit(Elements&)` reads the elements; an array with elements
    // left unread fails (text: trailing characters; parsed value: "fewer elements in array").
    // Anything but an array fails with the invalid-type message naming `expected`.
    template <class Visit>
    Result<void> sequence(std::string_view expected, Visit&& visit);

    // A record: an array (visit_array(Elements&)) or an object (visit_object(Members&)).
    template <class VisitArray, class VisitObject>
    Result<void> record(std::string_view expected, VisitArray&& visit_array, VisitObject&& visit_object);

private:
    Input(TextReader* reader, const Json* value) : reader_(reader), value_(value) {}
    Result<Number> text_number(std::string_view word);
    // The number here, from either source; a value of another kind fails with its type.
    Result<Number> any_number(std::string_view word);
    Result<void> unit_payload();
    static Result<void> leftover(const Json& array, std::size_t read);

    TextReader* reader_;
    const Json* value_;
};

template <class Visit>
Result<void> Input::sequence(std::string_view expected, Visit&& visit) {
    if (!reader_) {
        if (!value_->is_array()) return std::unexpected(invalid_type(found_value(*value_), expected));
        Elements elements;
        elements.array_ = value_;
        if (auto r = visit(elements); !r) return r;
        return leftover(*value_, elements.index_);
    }
    TextReader& r = *reader_;
    const auto p = r.skip_whitespace();
    if (!p) return std::unexpected(r.peek_error("EOF while parsing a value"));
    if (*p != '[') return std::unexpected(r.invalid_type_here(expected));
    if (auto e = r.enter(); !e) return e;
    r.eat();
    Elements elements;
    elements.reader_ = &r;
    Result<void> visited = visit(elements);
    r.leave();
    // A failure already located inside stays where it is: no closing check (and no second
    // search for a position) after it.
    if (!visited && visited.error().line()) return visited;
    const Result<void> end = r.end_sequence();
    if (!visited) return std::unexpected(r.positioned(visited.error()));
    if (!end) return end;
    return {};
}

template <class VisitArray, class VisitObject>
Result<void> Input::record(std::string_view expected, VisitArray&& visit_array, VisitObject&& visit_object) {
    if (!reader_) {
        if (value_->is_array()) {
            Elements elements;
            elements.array_ = value_;
            if (auto r = visit_array(elements); !r) return r;
            return leftover(*value_, elements.index_);
        }
        if (value_->is_object()) {
            Members members;
            members.object_ = value_;
            return visit_object(members);
        }
        return std::unexpected(invalid_type(found_value(*value_), expected));
    }
    TextReader& r = *reader_;
    const auto p = r.skip_whitespace();
    if (!p) return std::unexpected(r.peek_error("EOF while parsing a value"));
    if (*p != '[' && *p != '{') return std::unexpected(r.invalid_type_here(expected));
    if (auto e = r.enter(); !e) return e;
    r.eat();
    Result<void> visited;
    Result<void> end;
    if (*p == '[') {
        Elements elements;
        elements.reader_ = &r;
        visited = visit_array(elements);
        r.leave();
        if (!visited && visited.error().line()) return visited;
        end = r.end_sequence();
    } else {
        Members members;
        members.reader_ = &r;
        visited = visit_object(members);
        r.leave();
        if (!visited && visited.error().line()) return visited;
        end = r.end_map();
    }
    // The record's own failure wins over a fault after it, and is placed after the closing
    // bracket or brace when that comes next.
    if (!visited) return std::unexpected(r.positioned(visited.error()));
    if (!end) return end;
    return {};
}

} // namespace vardello::json
