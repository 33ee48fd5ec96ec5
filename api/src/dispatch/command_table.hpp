#pragma once
// The command table: the one place where a command name becomes work. 55 names, matched byte
// for byte (case matters, nothing trimmed); a name shorter than 3 or longer than 17 bytes, or
// one of no command, fails with "unknown command {name}".

#include <cstdint>
#include <span>
#include <string_view>

#include "api/reply/command_reply.hpp"
#include "api/state/app.hpp"
#include "json/value.hpp"

namespace vardello::api {

using CommandRoutine = CommandReply (*)(App& app, std::string_view name, const json::Json& args,
                                        std::span<const std::uint8_t> body);

struct CommandEntry {
    std::string_view name;
    CommandRoutine routine;
};

// Every command name with its routine, grouped by name length.
std::span<const CommandEntry> command_table();

// Runs the command of that name.
CommandReply dispatch_command(App& app, std::string_view name, const json::Json& args,
                              std::span<const std::uint8_t> body);

} // namespace vardello::api
