#pragma once
// The record engine: a record is described once (its name, its members with their keys,
// what absence means and when they are written) and is then read from a parsed value, JSON
// text or JSON bytes, written as compact or indented text, and turned into a parsed value.
//
// Describing a record:
//
//   template <> struct json::Record<Pin> {
//       static const json::RecordDescription<Pin>& description();
//   };
//   // in the .cpp:
//   const json::RecordDescription<Pin>& json::Record<Pin>::description() {
//       static const json::Member<Pin> members[] = {
//           json::member<&Pin::x>("x", json::Absent::fails),
//           json::member<&Pin::y>("y", json::Absent::fails),
//           json::member<&Pin::kind>("kind"),
//           ...
//       };
//       static const json::RecordDescription<Pin> d{"Pin", members};
//       return d;
//   }
//
// and an enumeration by its keys in variant order:
//
//   template <> struct json::Enum<PinKind> {
//       static constexpr std::span<const std::string_view> keys{kPinKindKeys};
//   };
//
// A member's JSON kind follows from its C++ type: bool ("a boolean"), std::uint8_t ("u8"),
// std::uint32_t ("u32"), std::uint64_t ("usize"), std::int32_t ("i32"), float ("f32", written
// with 32-bit digits), double ("f64"), std::string ("a string" of at most kLongestText bytes;
// a member described by data_member takes any length, one described by path_member at most
// kLongestPathText bytes), Json (any value, kept as it is),
// std::optional<T> (null = none), std::array<T, N> ("an array of length N"), std::vector<T>
// ("a sequence"), std::pair<A, B> ("a tuple of size 2"), described enumerations and described
// records (nested to any depth).
//
// Reading a record (object or array form; messages and positions per source) follows one set of
// rules: members in the order they come, unknown names skipped, a name given twice fails in
// text, absent members keep the record's absent value or fail when required, an array form
// takes the members in declaration order.
//
// Using it:
//
//   json::from_json_text<Settings>(text)      // a whole document; errors end "at line L column C"
//   json::from_json_bytes<Meta>(bytes)        // the same over bytes
//   json::from_value<Dither>(value)           // a parsed value; errors without position
//   json::read_json_text<Settings>(reader)    // one value where a TextReader stands, e.g. a
//                                             // member of a document read by hand
//   json::to_json_text(record, json::Layout::indented)   // a whole text
//   w.key("settings"); json::write_value(w, settings);  // one member of an object under way
//   json::to_value(settings)                  // a parsed value (f32 widened, NaN as null)
//
// Lists of records and other shapes need no description of their own:
// from_value<std::vector<Pin>>(v) reads a pins list, from_json_text<std::optional<Palette>>
// a custom palette or null.

#include <array>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "json/input.hpp"
#include "json/messages.hpp"
#include "json/text_reader.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace vardello::json {

// Specialise with `static const RecordDescription<T>& description();`.
template <class T>
struct Record;
// Specialise with `static constexpr std::span<const std::string_view> keys` (variant order).
template <class T>
struct Enum;

template <class T>
concept DescribedRecord = requires { Record<T>::description(); };
template <class T>
concept DescribedEnum = std::is_enum_v<T> && requires { Enum<T>::keys; };

// What a member left out of the JSON means.
enum class Absent : std::uint8_t {
    takes_default,  // it keeps the record's absent value
    fails,          // required: "missing field `{key}`"; in the array form "invalid length"
    fails_in_array, // an object may leave it out, an array form must reach it
};

// When a writer writes a member.
enum class Written : std::uint8_t {
    always,
    when_present, // left out, key and all, when it is an empty optional, list or null value
};

template <class R>
struct Member {
    std::string_view key;
    Absent absent = Absent::takes_default;
    Written written = Written::always;
    Result<void> (*read)(Input&, R&) = nullptr;
    void (*write)(Writer&, const R&) = nullptr;
    bool (*present)(const R&) = nullptr;
    Json (*to_value)(const R&) = nullptr;
};

template <class R>
struct RecordDescription {
    std::string_view name;             // "Pin": "struct Pin", "struct Pin with 5 elements"
    std::span<const Member<R>> members; // declaration order (also the array form's order)
    R (*absent)() = nullptr;            // the record whose members are all absent; null: R{}
    std::span<const std::size_t> write_order = {}; // member indexes; empty: declaration order
};

// Readers of one value into `out`; on failure `out` is left unchanged.
Result<void> read_value(Input& in, bool& out);
Result<void> read_value(Input& in, std::uint8_t& out);
Result<void> read_value(Input& in, std::uint32_t& out);
Result<void> read_value(Input& in, std::uint64_t& out);
Result<void> read_value(Input& in, std::int32_t& out);
Result<void> read_value(Input& in, float& out);
Result<void> read_value(Input& in, double& out);
Result<void> read_value(Input& in, std::string& out);
Result<void> read_value(Input& in, Json& out);
// Encoded pixel data: a string of any length.
Result<void> read_data(Input& in, std::string& out);
Result<void> read_data(Input& in, std::optional<std::string>& out);
// A stored path: a string of at most kLongestPathText bytes.
Result<void> read_path(Input& in, std::string& out);
Result<void> read_path(Input& in, std::optional<std::string>& out);
template <class T>
Result<void> read_value(Input& in, std::optional<T>& out);
template <class T, std::size_t N>
Result<void> read_value(Input& in, std::array<T, N>& out);
template <class T>
Result<void> read_value(Input& in, std::vector<T>& out);
template <class A, class B>
Result<void> read_value(Input& in, std::pair<A, B>& out);
template <DescribedEnum E>
Result<void> read_value(Input& in, E& out);
template <DescribedRecord R>
Result<void> read_value(Input& in, R& out);

// Writers of one value.
void write_value(Writer& w, bool value);
void write_value(Writer& w, std::uint8_t value);
void write_value(Writer& w, std::uint32_t value);
void write_value(Writer& w, std::uint64_t value);
void write_value(Writer& w, std::int32_t value);
void write_value(Writer& w, float value);
void write_value(Writer& w, double value);
void write_value(Writer& w, const std::string& value);
void write_value(Writer& w, const Json& value);
template <class T>
void write_value(Writer& w, const std::optional<T>& value);
template <class T, std::size_t N>
void write_value(Writer& w, const std::array<T, N>& value);
template <class T>
void write_value(Writer& w, const std::vector<T>& value);
template <class A, class B>
void write_value(Writer& w, const std::pair<A, B>& value);
template <DescribedEnum E>
void write_value(Writer& w, E value);
template <DescribedRecord R>
void write_value(Writer& w, const R& value);

// Parsed values: 32-bit floats widened to 64 bits, non-finite numbers as null, records as
// objects (members in bytewise order, members written when_present left out when absent).
Json to_value(bool value);
Json to_value(std::uint8_t value);
Json to_value(std::uint32_t value);
Json to_value(std::uint64_t value);
Json to_value(std::int32_t value);
Json to_value(float value);
Json to_value(double value);
Json to_value(const std::string& value);
Json to_value(const Json& value);
template <class T>
Json to_value(const std::optional<T>& value);
template <class T, std::size_t N>
Json to_value(const std::array<T, N>& value);
template <class T>
Json to_value(const std::vector<T>& value);
template <class A, class B>
Json to_value(const std::pair<A, B>& value);
template <DescribedEnum E>
Json to_value(E value);
template <DescribedRecord R>
Json to_value(const R& value);

// Whether a member written when_present is there.
template <class T>
bool is_present(const T&) { return true; }
template <class T>
bool is_present(const std::optional<T>& value) { return value.has_value(); }
template <class T>
bool is_present(const std::vector<T>& value) { return !value.empty(); }
inline bool is_present(const Json& value) { return !value.is_null(); }

// ---- Entry points ----

// One value at the reader's place (whitespace may come first); the reader stands after it.
// For readers of a member inside a larger document read by hand.
template <class T>
Result<T> read_json_text(TextReader& reader);

// A whole JSON text or bytes as one value; only whitespace may follow. Errors carry the
// line and column.
template <class T>
Result<T> from_json_text(std::string_view text);
template <class T>
Result<T> from_json_bytes(std::span<const std::uint8_t> bytes);
// A parsed value. Errors carry no position.
template <class T>
Result<T> from_value(const Json& value);

// The value as compact or indented JSON text.
template <class T>
std::string to_json_text(const T& value, Layout layout = Layout::compact);

// Builds one member description; `Field` is a pointer to the record's data member.
template <auto Field>
constexpr auto member(std::string_view key, Absent absent = Absent::takes_default,
                      Written written = Written::always);
// The same for a member whose text is read at any length (std::string or
// std::optional<std::string>): encoded pixel data (a large picture's run-length text takes
// megabytes, and its own reader checks it against the picture). The file's own size bounds it.
template <auto Field>
constexpr auto data_member(std::string_view key, Absent absent = Absent::takes_default,
                           Written written = Written::always);
// The same for a path stored as the file system gave it (std::string or
// std::optional<std::string>), which may be longer than kLongestText: read up to
// kLongestPathText bytes. Its writer must refuse to store a longer one.
template <auto Field>
constexpr auto path_member(std::string_view key, Absent absent = Absent::takes_default,
                           Written written = Written::always);

// ---- Implementation ----

namespace detail {
template <class T>
struct FieldOf;
template <class R, class T>
struct FieldOf<T R::*> {
    using Record = R;
    using Type = T;
};

template <class T>
T absent_record() {
    const auto& d = Record<T>::description();
    return d.absent ? d.absent() : T{};
}
} // namespace detail

template <class T>
Result<void> read_value(Input& in, std::optional<T>& out) {
    auto is_null = in.null();
    if (!is_null) return std::unexpected(is_null.error());
    if (*is_null) {
        out.reset();
        return {};
    }
    T inner{};
    if constexpr (DescribedRecord<T>) inner = detail::absent_record<T>();
    if (auto r = read_value(in, inner); !r) return r;
    out = std::move(inner);
    return {};
}

template <class T, std::size_t N>
Result<void> read_value(Input& in, std::array<T, N>& out) {
    std::array<T, N> read = out;
    const std::string expected = expected_array_of_length(N);
    auto r = in.sequence(expected, [&](Elements& elements) -> Result<void> {
        for (std::size_t i = 0; i < N; ++i) {
            auto element = elements.next();
            if (!element) return std::unexpected(element.error());
            if (!*element) return std::unexpected(invalid_length(i, expected));
            if (auto e = read_value(**element, read[i]); !e) return e;
        }
        return {};
    });
    if (!r) return r;
    out = std::move(read);
    return {};
}

template <class T>
Result<void> read_value(Input& in, std::vector<T>& out) {
    std::vector<T> read;
    auto r = in.sequence("a sequence", [&](Elements& elements) -> Result<void> {
        while (true) {
            auto element = elements.next();
            if (!element) return std::unexpected(element.error());
            if (!*element) return {};
            T item{};
            if constexpr (DescribedRecord<T>) item = detail::absent_record<T>();
            if (auto e = read_value(**element, item); !e) return e;
            read.push_back(std::move(item));
        }
    });
    if (!r) return r;
    out = std::move(read);
    return {};
}

template <class A, class B>
Result<void> read_value(Input& in, std::pair<A, B>& out) {
    std::pair<A, B> read = out;
    const std::string expected = expected_tuple_of_size(2);
    auto r = in.sequence(expected, [&](Elements& elements) -> Result<void> {
        auto first = elements.next();
        if (!first) return std::unexpected(first.error());
        if (!*first) return std::unexpected(invalid_length(0, expected));
        if (auto e = read_value(**first, read.first); !e) return e;
        auto second = elements.next();
        if (!second) return std::unexpected(second.error());
        if (!*second) return std::unexpected(invalid_length(1, expected));
        return read_value(**second, read.second);
    });
    if (!r) return r;
    out = std::move(read);
    return {};
}

template <DescribedEnum E>
Result<void> read_value(Input& in, E& out) {
    auto position = in.enumeration(Enum<E>::keys);
    if (!position) return std::unexpected(position.error());
    out = static_cast<E>(*position);
    return {};
}

template <DescribedRecord R>
Result<void> read_value(Input& in, R& out) {
    const RecordDescription<R>& d = Record<R>::description();
    const auto members = d.members;
    R read = detail::absent_record<R>();
    auto result = in.record(
        expected_record(d.name),
        [&](Elements& elements) -> Result<void> {
            for (std::size_t i = 0; i < members.size(); ++i) {
                auto element = elements.next();
                if (!element) return std::unexpected(element.error());
                if (!*element) {
                    if (members[i].absent != Absent::takes_default)
                        return std::unexpected(invalid_length(i, expected_record_elements(d.name, members.size())));
                    continue;
                }
                if (auto e = members[i].read(**element, read); !e) return e;
            }
            return {};
        },
        [&](Members& object) -> Result<void> {
            // Which members came; records have a few dozen members at most.
            std::vector<bool> seen(members.size(), false);
            while (true) {
                auto key = object.next_key();
                if (!key) return std::unexpected(key.error());
                if (!*key) break;
                std::size_t i = 0;
                while (i < members.size() && members[i].key != **key) ++i;
                if (i == members.size()) {
                    if (auto e = object.skip_value(); !e) return e;
                    continue;
                }
                if (seen[i]) return std::unexpected(duplicate_field(**key));
                seen[i] = true;
                auto value = object.value();
                if (!value) return std::unexpected(value.error());
                if (auto e = members[i].read(*value, read); !e) return e;
            }
            for (std::size_t i = 0; i < members.size(); ++i)
                if (!seen[i] && members[i].absent == Absent::fails)
                    return std::unexpected(missing_field(members[i].key));
            return {};
        });
    if (!result) return result;
    out = std::move(read);
    return {};
}

template <class T>
void write_value(Writer& w, const std::optional<T>& value) {
    if (value) {
        write_value(w, *value);
    } else {
        w.null();
    }
}

template <class T, std::size_t N>
void write_value(Writer& w, const std::array<T, N>& value) {
    w.begin_array();
    for (const T& element : value) write_value(w, element);
    w.end_array();
}

template <class T>
void write_value(Writer& w, const std::vector<T>& value) {
    w.begin_array();
    for (const T& element : value) write_value(w, element);
    w.end_array();
}

template <class A, class B>
void write_value(Writer& w, const std::pair<A, B>& value) {
    w.begin_array();
    write_value(w, value.first);
    write_value(w, value.second);
    w.end_array();
}

template <DescribedEnum E>
void write_value(Writer& w, E value) {
    const auto position = static_cast<std::size_t>(value);
    ensure(position < Enum<E>::keys.size(), "an enumeration holds one of its variants");
    w.string(Enum<E>::keys[position]);
}

template <DescribedRecord R>
void write_value(Writer& w, const R& value) {
    const RecordDescription<R>& d = Record<R>::description();
    w.begin_object();
    const auto write_member = [&](const Member<R>& m) {
        if (m.written == Written::when_present && !m.present(value)) return;
        w.key(m.key);
        m.write(w, value);
    };
    if (d.write_order.empty()) {
        for (const Member<R>& m : d.members) write_member(m);
    } else {
        for (const std::size_t i : d.write_order) write_member(d.members[i]);
    }
    w.end_object();
}

template <class T>
Json to_value(const std::optional<T>& value) {
    return value ? to_value(*value) : Json(nullptr);
}

template <class T, std::size_t N>
Json to_value(const std::array<T, N>& value) {
    Json out = Json::array();
    for (const T& element : value) out.push_back(to_value(element));
    return out;
}

template <class T>
Json to_value(const std::vector<T>& value) {
    Json out = Json::array();
    for (const T& element : value) out.push_back(to_value(element));
    return out;
}

template <class A, class B>
Json to_value(const std::pair<A, B>& value) {
    Json out = Json::array();
    out.push_back(to_value(value.first));
    out.push_back(to_value(value.second));
    return out;
}

template <DescribedEnum E>
Json to_value(E value) {
    const auto position = static_cast<std::size_t>(value);
    ensure(position < Enum<E>::keys.size(), "an enumeration holds one of its variants");
    return Json(std::string(Enum<E>::keys[position]));
}

template <DescribedRecord R>
Json to_value(const R& value) {
    Json out = Json::object();
    for (const Member<R>& m : Record<R>::description().members) {
        if (m.written == Written::when_present && !m.present(value)) continue;
        out[std::string(m.key)] = m.to_value(value);
    }
    return out;
}

template <class T>
Result<T> read_json_text(TextReader& reader) {
    T out{};
    if constexpr (DescribedRecord<T>) out = detail::absent_record<T>();
    Input in = Input::text(reader);
    if (auto r = read_value(in, out); !r) return std::unexpected(r.error());
    return out;
}

template <class T>
Result<T> from_json_text(std::string_view text) {
    TextReader reader(text);
    auto out = read_json_text<T>(reader);
    if (!out) return out;
    if (auto end = reader.end_document(); !end) return std::unexpected(end.error());
    return out;
}

template <class T>
Result<T> from_json_bytes(std::span<const std::uint8_t> bytes) {
    return from_json_text<T>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

template <class T>
Result<T> from_value(const Json& value) {
    T out{};
    if constexpr (DescribedRecord<T>) out = detail::absent_record<T>();
    Input in = Input::value(value);
    if (auto r = read_value(in, out); !r) return std::unexpected(r.error());
    return out;
}

template <class T>
std::string to_json_text(const T& value, Layout layout) {
    Writer w(layout);
    write_value(w, value);
    return w.take();
}

template <auto Field>
constexpr auto member(std::string_view key, Absent absent, Written written) {
    using R = typename detail::FieldOf<decltype(Field)>::Record;
    Member<R> m;
    m.key = key;
    m.absent = absent;
    m.written = written;
    m.read = [](Input& in, R& record) -> Result<void> { return read_value(in, record.*Field); };
    m.write = [](Writer& w, const R& record) { write_value(w, record.*Field); };
    m.present = [](const R& record) { return is_present(record.*Field); };
    m.to_value = [](const R& record) { return to_value(record.*Field); };
    return m;
}

template <auto Field>
constexpr auto data_member(std::string_view key, Absent absent, Written written) {
    using R = typename detail::FieldOf<decltype(Field)>::Record;
    Member<R> m = member<Field>(key, absent, written);
    m.read = [](Input& in, R& record) -> Result<void> { return read_data(in, record.*Field); };
    return m;
}

template <auto Field>
constexpr auto path_member(std::string_view key, Absent absent, Written written) {
    using R = typename detail::FieldOf<decltype(Field)>::Record;
    Member<R> m = member<Field>(key, absent, written);
    m.read = [](Input& in, R& record) -> Result<void> { return read_path(in, record.*Field); };
    return m;
}

} // namespace vardello::json
