#include "api/text/text_command.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "api/args/argument_getters.hpp"
#include "api/reply/failure_texts.hpp"
#include "text/font_list.hpp"

namespace vardello::api {
namespace {

// A whole number in the signed 64-bit range; a fraction, an exponent or a larger number is none.
std::optional<std::int64_t> whole_number(const json::Json& value) {
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(n);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::nullopt;
}

// One element of "px": a non-negative whole number, 0 read as 1 and above 8 as 8; else 1.
std::uint32_t aspect_factor(const json::Json& px, std::size_t index) {
    if (!px.is_array() || index >= px.size()) return 1;
    const std::optional<std::int64_t> n = whole_number(px[index]);
    if (!n || *n < 0) return 1;
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(*n, 1, kTextAspectMax));
}

CommandReply text_reply(const json::Json& args) {
    // Any font that isn't a text counts as the default; a text is held to the length of every
    // other text argument, so that no reply carries (or quotes) megabytes of it.
    if (arg_value(args, "font").is_string()) {
        if (const ArgResult<std::string> font = arg_string(args, "font"); !font) return reply_error(font.error());
    }
    Result<TextCoverage> coverage = render_text(text_request_from_args(args));
    if (!coverage) return reply_error(error_message(coverage.error()));
    return reply_value(json::Json{{"w", coverage->w}, {"h", coverage->h}}, std::move(coverage->bytes));
}

CommandReply fonts_reply() {
    json::Json fonts = json::Json::array();
    for (const FontEntry& font : font_list()) fonts.push_back({{"id", font.id}, {"name", font.name}});
    return reply_value(json::Json{{"fonts", std::move(fonts)}});
}

} // namespace

TextRequest text_request_from_args(const json::Json& args) {
    TextRequest request;
    if (const json::Json& text = arg_value(args, "text"); text.is_string()) request.text = text.get<std::string>();
    if (const json::Json& font = arg_value(args, "font"); font.is_string()) request.font = font.get<std::string>();
    if (const auto size = whole_number(arg_value(args, "size")))
        request.size = static_cast<std::uint32_t>(std::clamp<std::int64_t>(*size, kTextSizeMin, kTextSizeMax));
    if (const auto spacing = whole_number(arg_value(args, "spacing")))
        request.spacing = static_cast<std::int32_t>(std::clamp<std::int64_t>(*spacing, kTextSpacingMin, kTextSpacingMax));
    request.bold = arg_value(args, "bold") == json::Json(true);
    const json::Json& px = arg_value(args, "px");
    request.ax = aspect_factor(px, 0);
    request.ay = aspect_factor(px, 1);
    return request;
}

CommandReply text_command(App&, std::string_view name, const json::Json& args, std::span<const std::uint8_t>) {
    if (name == "text") return text_reply(args);
    if (name == "fonts") return fonts_reply();
    return reply_error("unknown command " + std::string(name));
}

} // namespace vardello::api
