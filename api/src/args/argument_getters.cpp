/*
 * Reads single members of a command's argument object into typed values and turns a refusal into a
 * text that starts with the member's key. The getters look their member up through arg_value and
 * pass it to a shared reader: text for strings, path_argument for paths, the record engine for
 * numbers and pairs. Optional getters test for null before reading, so a missing member and an
 * explicit null both give an empty optional, while a value of the wrong type still fails. Required
 * getters skip that test and let the reader refuse the null.
 */
#include "api/args/argument_getters.hpp"

#include <limits>

#include <fmt/format.h>

#include "base/user_file.hpp"
#include "json/input.hpp"
#include "json/messages.hpp"
#include "json/record.hpp"

namespace vardello::api {
namespace {

std::string keyed(std::string_view key, const EngineError& error) {
    return std::string(key) + ": " + error.detail();
}

ArgResult<std::string> text(const json::Json& value, std::string_view key, std::string_view expected) {
    // The type test comes first because get_ref below may only ask for the type the value really
    // holds.
    if (!value.is_string()) return std::unexpected(keyed(key, json::invalid_type(json::found_value(value), expected)));
    const auto& held = value.get_ref<const std::string&>();
    // The limit is inclusive and counts bytes, not characters: a text of exactly kLongestText
    // bytes passes, and multi-byte characters use it up sooner.
    if (held.size() > json::kLongestText)
        return std::unexpected(fmt::format("{}: a text of {} bytes is too long (at most {})", key, held.size(), json::kLongestText));
    return held;
}

// Refused before anything touches the file system: the system calls would stop at a NUL byte and
// act on a shorter name than the one the reply gives.
ArgResult<std::string> path_argument(const json::Json& value, std::string_view key) {
    auto path = text(value, key, "path string");
    if (!path) return path;
    // An empty answer means the path is usable; otherwise the answer is the reason and goes behind
    // the key.
    if (const std::string unusable = unusable_path_text(*path); !unusable.empty())
        return std::unexpected(std::string(key) + ": " + unusable);
    return path;
}

// The bound max is inclusive, and callers that narrow the result rely on it: arg_max passes the
// u32 maximum and casts only after this has succeeded.
ArgResult<std::uint64_t> unsigned_number(const json::Json& value, std::string_view key, std::uint64_t max,
                                         std::string_view word) {
    auto n = json::Input::value(value).unsigned_integer(max, word);
    if (!n) return std::unexpected(keyed(key, n.error()));
    return *n;
}

} // namespace

const json::Json& arg_value(const json::Json& args, std::string_view key) {
    // Static, because the function returns a reference and a local null would be gone by then. In
    // the other case the reference points into args, which must outlive it.
    static const json::Json null_value;
    if (!args.is_object()) return null_value;
    const auto it = args.find(key);
    return it == args.end() ? null_value : *it;
}

// A missing member arrives here as null and fails the string test in text, which is what makes the
// argument required.
ArgResult<std::string> arg_string(const json::Json& args, std::string_view key) {
    return text(arg_value(args, key), key, "a string");
}

ArgResult<std::optional<std::string>> arg_opt_string(const json::Json& args, std::string_view key) {
    const json::Json& value = arg_value(args, key);
    if (value.is_null()) return std::nullopt;
    return text(value, key, "a string");
}

ArgResult<std::string> arg_path(const json::Json& args) { return path_argument(arg_value(args, "path"), "path"); }

ArgResult<std::optional<std::string>> arg_opt_path(const json::Json& args, std::string_view key) {
    const json::Json& value = arg_value(args, key);
    if (value.is_null()) return std::nullopt;
    return path_argument(value, key);
}

ArgResult<std::optional<bool>> arg_opt_bool(const json::Json& args, std::string_view key) {
    const json::Json& value = arg_value(args, key);
    if (value.is_null()) return std::nullopt;
    // Nothing is converted: the number 1 and the text "true" are both refused.
    if (!value.is_boolean())
        return std::unexpected(keyed(key, json::invalid_type(json::found_value(value), "a boolean")));
    return value.get<bool>();
}

ArgResult<std::uint64_t> arg_usize(const json::Json& args, std::string_view key) {
    return unsigned_number(arg_value(args, key), key, std::numeric_limits<std::uint64_t>::max(), "usize");
}

ArgResult<std::optional<std::uint64_t>> arg_opt_usize(const json::Json& args, std::string_view key) {
    const json::Json& value = arg_value(args, key);
    if (value.is_null()) return std::nullopt;
    return unsigned_number(value, key, std::numeric_limits<std::uint64_t>::max(), "usize");
}

ArgResult<std::int32_t> arg_i32(const json::Json& args, std::string_view key) {
    auto n = json::Input::value(arg_value(args, key))
                 .signed_integer(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), "i32");
    if (!n) return std::unexpected(keyed(key, n.error()));
    // The reader was given the i32 limits, so the cast can't change the number.
    return static_cast<std::int32_t>(*n);
}

ArgResult<std::optional<std::uint32_t>> arg_max(const json::Json& args) {
    const json::Json& value = arg_value(args, "max");
    if (value.is_null()) return std::nullopt;
    auto n = unsigned_number(value, "max", std::numeric_limits<std::uint32_t>::max(), "u32");
    // The error already begins with "max: " from unsigned_number; sending it through keyed again
    // would double the key.
    if (!n) return std::unexpected(n.error());
    return static_cast<std::uint32_t>(*n);
}

ArgResult<std::optional<std::pair<std::uint64_t, std::uint64_t>>> arg_opt_pair(const json::Json& args,
                                                                              std::string_view key) {
    const json::Json& value = arg_value(args, key);
    if (value.is_null()) return std::nullopt;
    auto pair = json::from_value<std::pair<std::uint64_t, std::uint64_t>>(value);
    if (!pair) return std::unexpected(keyed(key, pair.error()));
    return *pair;
}

// An object's own member wins over nested ones: {"a": {"k": 1}, "k": 2} gives 2 for "k". Otherwise
// one member is searched to its full depth before the next, so {"a": {"b": {"k": 1}}, "c": {"k":
// 2}} gives 1. A member that holds null counts as found, and the result is a copy, independent of
// the searched value.
std::optional<json::Json> find_value_deep(const json::Json& value, std::string_view key) {
    if (!value.is_object()) return std::nullopt;
    if (const auto it = value.find(key); it != value.end()) return *it;
    for (const auto& [name, member] : value.items())
        if (auto found = find_value_deep(member, key)) return found;
    return std::nullopt;
}

} // namespace vardello::api
