#pragma once
// The commands on the user's files around the document: recovery copies ("autosave",
// "recovery", "recover", "discard_recovery"), project files ("open_project", "save_project")
// and presets ("save_preset", "apply_preset", "delete_preset", "preset_for_new",
// "presets_set_aside"). Each routine takes the command table's arguments and answers
// "unknown command {name}" for a name that isn't its own.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "api/reply/command_reply.hpp"
#include "api/state/app.hpp"
#include "json/value.hpp"

namespace vardello::api {

CommandReply recovery_command(App& app, std::string_view name, const json::Json& args,
                              std::span<const std::uint8_t> body);

CommandReply project_command(App& app, std::string_view name, const json::Json& args,
                             std::span<const std::uint8_t> body);

CommandReply presets_command(App& app, std::string_view name, const json::Json& args,
                             std::span<const std::uint8_t> body);

} // namespace vardello::api
