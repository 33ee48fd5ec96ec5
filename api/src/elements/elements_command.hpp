#pragma once
// The element commands: questions the front end's tools ask about the current conversion's
// sprites and character cells. "ks_check" {k, x, y}: may a sprite of a bitmap + sprites picture
// be pinned there; "bitmap_only": that picture's bitmap part without the sprites, as bytes;
// "ecm_snap" {x, y} or {all: true}: a charset logo's cells snapped to glyphs other cells use;
// "sheet_roles": a sprite sheet's colour roles and per-column colour tables. None changes the
// document: the arguments are read first, then the document lock is held to the end of the
// reply (the conversion may be made and kept inside it).

#include <cstdint>
#include <span>
#include <string_view>

#include "api/reply/command_reply.hpp"
#include "api/state/app.hpp"
#include "json/value.hpp"

namespace vardello::api {

// Any other name answers "unknown command {name}".
CommandReply elements_command(App& app, std::string_view name, const json::Json& args,
                              std::span<const std::uint8_t> body);

} // namespace vardello::api
