/*
 * Turns JSON text into a value tree by recursive descent: the first character after whitespace
 * picks the branch, and arrays and objects come back through read_json_value for what they hold.
 * Errors travel up as unexpected results, and each level passes them through the reader's
 * `positioned`. The text entry point also checks the end of the document once the value is read.
 * In the other direction, a finished value can be put into words for messages.
 */
#include "json/value.hpp"

#include "json/messages.hpp"
#include "json/text_reader.hpp"

namespace vardello::json {

namespace {

// The field must match the kind, because Json takes its own number kind from the argument's type.
Json number_value(const Number& n) {
    switch (n.kind) {
    case Number::Kind::unsigned_integer: return Json(n.u);
    case Number::Kind::signed_integer: return Json(n.i);
    case Number::Kind::floating: return Json(n.f);
    }
    return Json(n.f);
}

// Returns errors just as the reader made them; read_json_value, the only caller, has them
// positioned.
Result<Json> read_value_unpositioned(TextReader& r) {
    const auto p = r.skip_whitespace();
    if (!p) return std::unexpected(r.peek_error("EOF while parsing a value"));
    switch (*p) {
    case 'n':
        // The first letter was only peeked at, so it is eaten here and `ident` gets the rest of
        // the word.
        r.eat();
        if (auto e = r.ident("ull"); !e) return std::unexpected(e.error());
        return Json(nullptr);
    case 't':
        r.eat();
        if (auto e = r.ident("rue"); !e) return std::unexpected(e.error());
        return Json(true);
    case 'f':
        r.eat();
        if (auto e = r.ident("alse"); !e) return std::unexpected(e.error());
        return Json(false);
    case '-': {
        r.eat();
        // The sign is already eaten and is told through the argument. The digit branch below eats
        // nothing, since the first digit belongs to the number.
        auto n = r.number(false);
        if (!n) return std::unexpected(n.error());
        return number_value(*n);
    }
    case '"': {
        r.eat();
        auto s = r.string();
        if (!s) return std::unexpected(s.error());
        return Json(std::move(*s));
    }
    case '[': {
        // Entering comes before eating, so a refused nesting level leaves the bracket unread.
        if (auto e = r.enter(); !e) return std::unexpected(e.error());
        r.eat();
        Result<Json> out = Json::array();
        bool first = true;
        while (true) {
            // Three outcomes: an error, false at the end of the array, or true when an element
            // follows.
            auto more = r.next_element(first);
            if (!more) {
                out = std::unexpected(more.error());
                break;
            }
            if (!*more) break;
            auto element = read_json_value(r);
            if (!element) {
                out = std::unexpected(element.error());
                break;
            }
            out->push_back(std::move(*element));
        }
        // Must balance `enter` on success and failure alike, which is why the loop breaks out with
        // the error in `out` instead of returning.
        r.leave();
        // A failure inside is located once, where it happened; no closing check after it.
        if (!out) return out;
        if (auto end = r.end_sequence(); !end) return std::unexpected(end.error());
        return out;
    }
    case '{': {
        if (auto e = r.enter(); !e) return std::unexpected(e.error());
        r.eat();
        Result<Json> out = Json::object();
        bool first = true;
        while (true) {
            auto key = r.next_key(first);
            if (!key) {
                out = std::unexpected(key.error());
                break;
            }
            // A result without a name means that the object has no further members.
            if (!*key) break;
            if (auto c = r.colon(); !c) {
                out = std::unexpected(c.error());
                break;
            }
            auto member = read_json_value(r);
            if (!member) {
                out = std::unexpected(member.error());
                break;
            }
            // The later of two members with the same name wins.
            (*out)[std::move(**key)] = std::move(*member);
        }
        r.leave();
        // A failure inside is located once, where it happened; no closing check after it.
        if (!out) return out;
        if (auto end = r.end_map(); !end) return std::unexpected(end.error());
        return out;
    }
    default:
        if (*p >= '0' && *p <= '9') {
            auto n = r.number(true);
            if (!n) return std::unexpected(n.error());
            return number_value(*n);
        }
        return std::unexpected(r.peek_error("expected value"));
    }
}

} // namespace

Result<Json> read_json_value(TextReader& reader) {
    auto v = read_value_unpositioned(reader);
    if (!v) return std::unexpected(reader.positioned(v.error()));
    return v;
}

Result<Json> parse_json(std::string_view text) {
    TextReader reader(text);
    auto v = read_json_value(reader);
    // Returns before the end check, so the value's own error is the one reported.
    if (!v) return v;
    if (auto end = reader.end_document(); !end) return std::unexpected(end.error());
    return v;
}

// The bytes are viewed in place as characters; the parsed strings are held by the returned value.
Result<Json> parse_json_bytes(std::span<const std::uint8_t> bytes) {
    return parse_json(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The stored number kind decides the wording: 5 kept as unsigned goes to found_unsigned, -5 to
// found_signed.
std::string found_value(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null: return found_null();
    case Json::value_t::boolean: return found_bool(value.get<bool>());
    case Json::value_t::number_unsigned: return found_unsigned(value.get<std::uint64_t>());
    case Json::value_t::number_integer: return found_signed(value.get<std::int64_t>());
    case Json::value_t::number_float: return found_float(value.get<double>());
    case Json::value_t::string: return found_string(value.get_ref<const std::string&>());
    case Json::value_t::array: return found_sequence();
    case Json::value_t::object: return found_map();
    default: return "unexpected value";
    }
}

} // namespace vardello::json
