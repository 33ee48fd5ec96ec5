#pragma once
// "crt_signal": the shown picture as a C64 puts it on a television, for the front end's CRT
// view. The arguments are read first ("vic", "options", "border"; the first failure answers);
// then the document lock is held for the whole run, the signal simulation included, so the
// picture can't change under it. The reply is the frame's description and the decoded samples
// as half floats.

#include <cstdint>
#include <span>
#include <string_view>

#include "api/reply/command_reply.hpp"
#include "api/state/app.hpp"
#include "json/value.hpp"

namespace vardello::api {

CommandReply crt_signal_command(App& app, std::string_view name, const json::Json& args,
                                std::span<const std::uint8_t> body);

} // namespace vardello::api
