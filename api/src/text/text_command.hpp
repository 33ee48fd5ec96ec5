#pragma once
// The text tool's two commands. "text" draws a short text in a font as coverage bytes: its
// arguments never fail (a wrong type takes the default), it needs no document and takes no
// document lock; the reply is {"w", "h"} with the w × h bytes. "fonts" answers the font list,
// {"fonts": [{"id", "name"}, ...]}, and never fails.

#include <cstdint>
#include <span>
#include <string_view>

#include "api/reply/command_reply.hpp"
#include "api/state/app.hpp"
#include "json/value.hpp"
#include "text/render_text.hpp"

namespace vardello::api {

// The arguments as "text" reads them: text, font, size, spacing, bold, px = [ax, ay].
TextRequest text_request_from_args(const json::Json& args);

// "text" and "fonts"; any other name is "unknown command {name}".
CommandReply text_command(App& app, std::string_view name, const json::Json& args, std::span<const std::uint8_t> body);

} // namespace vardello::api
