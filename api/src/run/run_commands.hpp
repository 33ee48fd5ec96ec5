#pragma once
// The four run commands: "run_vice" builds the picture's viewer program and runs it in VICE,
// "vice_find" says which emulator a run would use, "run_ultimate" sends the program to an
// Ultimate 64 or C64 Ultimate, and "ultimate_info" asks such a device what it is and how its
// turbo is set. The document lock is held only to read the mode and to build the program, never
// while an emulator or a device is talked to.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/reply/command_reply.hpp"
#include "api/state/app.hpp"
#include "json/value.hpp"

namespace vardello::api {

// Whether the document's picture runs on a SuperCPU only (its mode is koalascpu).
bool needs_supercpu(App& app);

// The .prg of the shown picture (hand edits included), as the "prg" export with default options
// makes it; or the text of the first failure.
std::expected<std::vector<std::uint8_t>, std::string> build_program_for_run(App& app);

CommandReply run_vice_command(App& app, std::string_view name, const json::Json& args,
                              std::span<const std::uint8_t> body);
CommandReply vice_find_command(App& app, std::string_view name, const json::Json& args,
                               std::span<const std::uint8_t> body);
CommandReply run_ultimate_command(App& app, std::string_view name, const json::Json& args,
                                  std::span<const std::uint8_t> body);
CommandReply ultimate_info_command(App& app, std::string_view name, const json::Json& args,
                                   std::span<const std::uint8_t> body);

} // namespace vardello::api
