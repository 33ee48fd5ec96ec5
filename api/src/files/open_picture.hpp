#pragma once
// Opening a file the user gives, by path or as bytes the front end holds: a C64 or data file
// becomes a document of its own; an ordinary picture becomes the new source of the document
// (keep) or a new picture with the settings chosen for it. One note tells the user every choice.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "api/reply/command_reply.hpp"
#include "api/state/app.hpp"

namespace vardello::api {

// Whether the name is that of a C64 or data file Vardello reads itself: its extension, in small
// ASCII letters, one of the C64 formats'; or "png" with Vardello's settings note in the bytes.
bool is_c64_file_name(std::string_view name, std::span<const std::uint8_t> bytes);

// The state snapshot with "note" and, for an ordinary picture, "to_frame", for a C64 file
// "opened_as" (and, with a path, the imported picture's "path"). Every check that can fail runs
// before a lock is taken; a failure changes nothing.
CommandReply open_picture_bytes(App& app, std::string_view name, std::span<const std::uint8_t> bytes,
                                const std::optional<std::string>& path, bool keep);

// "open_file": {path, keep}; the file read whole (regular files of at most 512 MiB).
CommandReply open_file_command(App& app, std::string_view name, const json::Json& args,
                               std::span<const std::uint8_t> body);
// "open_file_bytes": {name ("pasted"), keep}; the body is the file.
CommandReply open_file_bytes_command(App& app, std::string_view name, const json::Json& args,
                                     std::span<const std::uint8_t> body);

} // namespace vardello::api
