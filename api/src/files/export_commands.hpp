#pragma once
// "export" and "export_targets": the shown picture as one export target's file, written to a
// path (atomically: a failed write leaves the old file as it was) or handed back as the reply's
// payload, or only its proposed name; and the targets the picture can have.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "api/reply/command_reply.hpp"
#include "api/state/app.hpp"
#include "export/options.hpp"
#include "json/value.hpp"

namespace vardello::api {

// The argument "opts": null or absent gives the defaults; an object by its keys, or an array of
// up to five values in the order scale, aspect, border, asm, file. A failure reads "opts: {reason}".
std::expected<ExportOptions, std::string> export_options_from_args(const json::Json& args);

// {target, opts, path, stem, name_only} → {clash, name[, path], size} (bytes as the payload
// without a path), or {clash, name} with name_only.
CommandReply export_command(App& app, std::string_view name, const json::Json& args,
                            std::span<const std::uint8_t> body);
// {targets}: what the conversion with the hand edits laid over it can be exported as.
CommandReply export_targets_command(App& app, std::string_view name, const json::Json& args,
                                    std::span<const std::uint8_t> body);

} // namespace vardello::api
