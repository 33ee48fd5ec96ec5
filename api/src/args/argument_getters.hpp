#pragma once
// Reading a command's plain arguments (texts, paths, flags, sizes) out of the request's parsed
// arguments. Arguments that are no object read as an object without members; a missing member
// reads as null. A failure is "{key}: {reader's message}", ready to be the command's error reply.
// A text argument has at most json::kLongestText bytes, as every text of a record.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "json/value.hpp"

namespace vardello::api {

template <class T>
using ArgResult = std::expected<T, std::string>;

// The member named by the key, or null.
const json::Json& arg_value(const json::Json& args, std::string_view key);

ArgResult<std::string> arg_string(const json::Json& args, std::string_view key);
ArgResult<std::optional<std::string>> arg_opt_string(const json::Json& args, std::string_view key);
// The member "path". A path that is empty or holds a NUL byte is refused ("{key}: the path ...").
ArgResult<std::string> arg_path(const json::Json& args);
ArgResult<std::optional<std::string>> arg_opt_path(const json::Json& args, std::string_view key);
ArgResult<std::optional<bool>> arg_opt_bool(const json::Json& args, std::string_view key);
ArgResult<std::uint64_t> arg_usize(const json::Json& args, std::string_view key);
ArgResult<std::optional<std::uint64_t>> arg_opt_usize(const json::Json& args, std::string_view key);
ArgResult<std::int32_t> arg_i32(const json::Json& args, std::string_view key);
// The member "max", a u32.
ArgResult<std::optional<std::uint32_t>> arg_max(const json::Json& args);
// An array of exactly two sizes.
ArgResult<std::optional<std::pair<std::uint64_t, std::uint64_t>>> arg_opt_pair(const json::Json& args,
                                                                              std::string_view key);

// The value under the key in the object or, searching its members' values in name order, in the
// first nested object that has one; arrays are not searched.
std::optional<json::Json> find_value_deep(const json::Json& value, std::string_view key);

} // namespace vardello::api
