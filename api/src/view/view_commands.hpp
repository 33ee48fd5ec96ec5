#pragma once
// The commands that show the document without changing it, and the saved selections: "init"
// (the fixed catalogue the front end starts from), "render" (the shown picture and what it
// says), the two full-colour previews, the four selection commands and "transparent_mask".
// Each routine has the command table's signature.

#include <cstdint>
#include <span>
#include <string_view>

#include "api/reply/command_reply.hpp"
#include "api/state/app.hpp"
#include "json/value.hpp"

namespace vardello::api {

CommandReply init_command(App& app, std::string_view name, const json::Json& args,
                          std::span<const std::uint8_t> body);
CommandReply render_routine(App& app, std::string_view name, const json::Json& args,
                            std::span<const std::uint8_t> body);
CommandReply source_preview_routine(App& app, std::string_view name, const json::Json& args,
                                    std::span<const std::uint8_t> body);
CommandReply framed_preview_routine(App& app, std::string_view name, const json::Json& args,
                                    std::span<const std::uint8_t> body);
// "save_selection", "load_selection", "rename_selection" and "delete_selection".
CommandReply selection_command(App& app, std::string_view name, const json::Json& args,
                               std::span<const std::uint8_t> body);
CommandReply transparent_mask_routine(App& app, std::string_view name, const json::Json& args,
                                      std::span<const std::uint8_t> body);

} // namespace vardello::api
