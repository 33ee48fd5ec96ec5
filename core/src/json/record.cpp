/*
 * Ties the basic C++ types to the three sides of the record engine: Input for reading, Writer for
 * text and Json for parsed values. The container and record templates of the header come down to
 * these overloads for their innermost values. Each reader asks Input for one value, hands back its
 * error if there is one, and assigns `out` only after success. The conversions to Json also settle
 * which number kind a value is stored as.
 */
#include "json/record.hpp"

#include <cmath>
#include <limits>

namespace vardello::json {

Result<void> read_value(Input& in, bool& out) {
    auto v = in.boolean();
    if (!v) return std::unexpected(v.error());
    out = *v;
    return {};
}

namespace {
// The limit passed to Input is the type's own maximum, 255 for std::uint8_t, so a value within it
// survives the narrowing cast unchanged. `word` is the name of the kind, as in "u8".
template <class Unsigned>
Result<void> read_unsigned(Input& in, Unsigned& out, std::string_view word) {
    auto v = in.unsigned_integer(std::numeric_limits<Unsigned>::max(), word);
    if (!v) return std::unexpected(v.error());
    out = static_cast<Unsigned>(*v);
    return {};
}

// null, or a text that `read` reads.
Result<void> read_text_or_null(Input& in, std::optional<std::string>& out, Result<void> (*read)(Input&, std::string&)) {
    // The null test comes first, and on a "no" the same Input is read again by `read`, so the
    // order matters.
    auto is_null = in.null();
    if (!is_null) return std::unexpected(is_null.error());
    if (*is_null) {
        out.reset();
        return {};
    }
    // Read into a local, so a failure leaves the caller's optional as it was, with its old text or
    // empty.
    std::string text;
    if (auto r = read(in, text); !r) return r;
    out = std::move(text);
    return {};
}
} // namespace

Result<void> read_value(Input& in, std::uint8_t& out) { return read_unsigned(in, out, "u8"); }

Result<void> read_value(Input& in, std::uint32_t& out) { return read_unsigned(in, out, "u32"); }

Result<void> read_value(Input& in, std::uint64_t& out) { return read_unsigned(in, out, "usize"); }

Result<void> read_value(Input& in, std::int32_t& out) {
    // Both ends of the range are passed, so the 64-bit result fits the cast below.
    auto v = in.signed_integer(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), "i32");
    if (!v) return std::unexpected(v.error());
    out = static_cast<std::int32_t>(*v);
    return {};
}

Result<void> read_value(Input& in, float& out) {
    auto v = in.f32();
    if (!v) return std::unexpected(v.error());
    out = *v;
    return {};
}

Result<void> read_value(Input& in, double& out) {
    auto v = in.f64();
    if (!v) return std::unexpected(v.error());
    out = *v;
    return {};
}

Result<void> read_value(Input& in, std::string& out) {
    auto v = in.string();
    if (!v) return std::unexpected(v.error());
    out = std::move(*v);
    return {};
}

Result<void> read_data(Input& in, std::string& out) {
    auto v = in.data_string();
    if (!v) return std::unexpected(v.error());
    out = std::move(*v);
    return {};
}

// The parameter type of read_text_or_null selects the std::string overload of read_data, so this
// does not call itself.
Result<void> read_data(Input& in, std::optional<std::string>& out) { return read_text_or_null(in, out, read_data); }

Result<void> read_path(Input& in, std::string& out) {
    // Passes its own limit in place of the default one that the plain string reader uses.
    auto v = in.string(kLongestPathText);
    if (!v) return std::unexpected(v.error());
    out = std::move(*v);
    return {};
}

Result<void> read_path(Input& in, std::optional<std::string>& out) { return read_text_or_null(in, out, read_path); }

Result<void> read_value(Input& in, Json& out) {
    auto v = in.any();
    if (!v) return std::unexpected(v.error());
    out = std::move(*v);
    return {};
}

void write_value(Writer& w, bool value) { w.boolean(value); }
void write_value(Writer& w, std::uint8_t value) { w.unsigned_integer(value); }
void write_value(Writer& w, std::uint32_t value) { w.unsigned_integer(value); }
void write_value(Writer& w, std::uint64_t value) { w.unsigned_integer(value); }
void write_value(Writer& w, std::int32_t value) { w.signed_integer(value); }
// Not widened to w.f64: at single precision 0.15f is "0.15", while as a double its shortest digits
// are 0.15000000596046448.
void write_value(Writer& w, float value) { w.f32(value); }
void write_value(Writer& w, double value) { w.f64(value); }
void write_value(Writer& w, const std::string& value) { w.string(value); }
void write_value(Writer& w, const Json& value) { w.value(value); }

Json to_value(bool value) { return Json(value); }
Json to_value(std::uint8_t value) { return Json(static_cast<std::uint64_t>(value)); }
Json to_value(std::uint32_t value) { return Json(static_cast<std::uint64_t>(value)); }
Json to_value(std::uint64_t value) { return Json(value); }
// The kind matters to json_contains_value, which compares types before numbers: a 7 stored as
// signed would not match a parsed 7. Only negative values are stored as signed.
Json to_value(std::int32_t value) {
    // A parsed value holds a non-negative integer as unsigned; a built one does the same.
    if (value >= 0) return Json(static_cast<std::uint64_t>(value));
    return Json(static_cast<std::int64_t>(value));
}
Json to_value(float value) {
    // The test comes before the widening, which would carry NaN or infinity into the Json number
    // unchanged.
    if (!std::isfinite(value)) return Json(nullptr);
    return Json(static_cast<double>(value));
}
Json to_value(double value) {
    if (!std::isfinite(value)) return Json(nullptr);
    return Json(value);
}
Json to_value(const std::string& value) { return Json(value); }
// Returns a copy, and lets the templates call to_value on a Json member just as on any other type.
Json to_value(const Json& value) { return value; }

} // namespace vardello::json
