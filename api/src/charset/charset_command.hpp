#pragma once
// Charset edits of a charset logo (mode ecm): "charset_set" {pairs: [[old glyph, new glyph]...],
// label} redraws characters, "charset_merge" {from: [glyph...], into: glyph} merges characters
// into one. Every whole 8 × 8 cell showing an old glyph is repainted with the new one through
// the hand-edit layer, as one history step (none when no pixel changes). A glyph is 8 bytes, top
// row first, bit 7 the leftmost pixel, a set bit a pixel of colour 0. The arguments are read
// first; the document lock is held from the mode check until the edits are applied and released
// before the reply: the state snapshot with "pixels", the number of pixels turned over.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "api/args/argument_getters.hpp"
#include "api/reply/command_reply.hpp"
#include "api/state/app.hpp"
#include "json/value.hpp"

namespace vardello::api {

// As the arguments carry it: byte r is pixel row r.
using Glyph = std::array<std::uint8_t, 8>;

// "Edit character": the step's label when "charset_set" names none.
std::string default_edit_label();

// One glyph from a JSON value; the failure is "{key}: {reader's message}".
ArgResult<Glyph> read_glyph(const json::Json& value, std::string_view key);

// The engine's form of a glyph: byte r in bits 8r to 8r + 7.
std::uint64_t glyph_bits(const Glyph& glyph);

// Any other name answers "unknown command {name}".
CommandReply charset_command(App& app, std::string_view name, const json::Json& args,
                             std::span<const std::uint8_t> body);

} // namespace vardello::api
