#pragma once
// The settings as JSON text (the text form): read while the text is parsed, from the place a
// TextReader stands (whitespace may come first), leaving the reader just after the value; and
// written straight from the record, members in declaration order, 32-bit floats with their
// shortest 32-bit digits. Errors end with " at line {line} column {column}". Every reader here
// is the one record description of settings_json.hpp at work.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/error.hpp"
#include "json/text_reader.hpp"
#include "json/writer.hpp"
#include "settings/settings.hpp"

namespace vardello {

// A whole Settings record (the settings member of a project file, of the imported picture in
// it): an object or the array form; every member may be left out and takes settings_default()'s
// value; a member given twice fails.
Result<Settings> settings_from_json(json::TextReader& reader);

// Readers of one member.
Result<Mode> mode_from_json_text(json::TextReader& reader);
Result<std::uint64_t> u64_from_json_text(json::TextReader& reader);
Result<FrameSettings> frame_settings_from_json_text(json::TextReader& reader);
Result<std::array<double, 2>> pan_from_json_text(json::TextReader& reader);
Result<Tone> tone_from_json_text(json::TextReader& reader);
// Null gives none; anything else must be a Palette (rgb required).
Result<std::optional<Palette>> opt_palette_from_json_text(json::TextReader& reader);
Result<std::array<bool, 16>> allowed_from_json_text(json::TextReader& reader);
Result<Dither> dither_from_json_text(json::TextReader& reader);
Result<Edges> edges_from_json_text(json::TextReader& reader);
Result<Cells> cells_from_json_text(json::TextReader& reader);
Result<Mixed> mixed_from_json_text(json::TextReader& reader);
Result<Ecm> ecm_from_json_text(json::TextReader& reader);
Result<Chars> chars_from_json_text(json::TextReader& reader);
Result<SpriteSheet> sprite_sheet_from_json_text(json::TextReader& reader);
Result<KoalaSprites> koala_sprites_from_json_text(json::TextReader& reader);
Result<std::vector<Pin>> pins_from_json_text(json::TextReader& reader);
Result<std::vector<Avoid>> avoid_from_json_text(json::TextReader& reader);
Result<Fli> fli_from_json_text(json::TextReader& reader);
Result<Scpu> scpu_from_json_text(json::TextReader& reader);
Result<Quality> quality_from_json_text(json::TextReader& reader);
Result<Clock> clock_from_json_text(json::TextReader& reader);
// Null gives none.
Result<std::optional<Clock>> opt_clock_from_json_text(json::TextReader& reader);

// Writes the member "settings" with the Settings object into the object under way: members in
// declaration order, place and clock_choice left out when unset, custom_palette null when unset.
void settings_to_pretty_json(json::Writer& writer, const Settings& settings);

} // namespace vardello
