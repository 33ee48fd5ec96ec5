#pragma once
// The settings as a parsed JSON value (the value form): what the state snapshot compares presets
// with and what presets cut their values from, and reading settings back from such a value,
// also with a preset's values laid over a base. Every reader and writer here is the one record
// description of settings_json.hpp at work; the named functions are the entries callers use.

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "json/value.hpp"
#include "settings/settings.hpp"

namespace vardello {

// The value form: an object with every member (clock_choice and frame's place only when set),
// 32-bit floats widened to 64 bits, non-finite numbers as null, members in bytewise key order.
// Cannot fail.
json::Json settings_to_value(const Settings& settings);

// Writers of one member into the settings object under construction, under its fixed key
// ("ks", "mixed", "quality", ...).
void koala_sprites_to_value(json::Json& object, const KoalaSprites& ks);
void pins_to_value(json::Json& object, const std::vector<Pin>& pins);
void avoid_to_value(json::Json& object, const std::vector<Avoid>& avoid);
void mixed_to_value(json::Json& object, const Mixed& mixed);
void quality_to_value(json::Json& object, Quality quality);
void clock_to_value(json::Json& object, Clock clock);
void clock_choice_to_value(json::Json& object, Clock clock);
void fli_to_value(json::Json& object, const Fli& fli);
void ecm_to_value(json::Json& object, const Ecm& ecm);
void ecm_mode_to_value(json::Json& object, EcmMode mode);
void custom_palette_to_value(json::Json& object, const std::optional<Palette>& palette);
void chars_to_value(json::Json& object, const Chars& chars);
void filter_to_value(json::Json& object, Filter filter);
void edges_to_value(json::Json& object, const Edges& edges);
void place_to_value(json::Json& object, const std::optional<std::array<double, 4>>& place);
void dither_to_value(json::Json& object, const Dither& dither);
void cells_to_value(json::Json& object, const Cells& cells);
void sprite_sheet_to_value(json::Json& object, const SpriteSheet& sheet);
void scpu_to_value(json::Json& object, const Scpu& scpu);
void allowed_to_value(json::Json& object, const std::array<bool, 16>& allowed);
void aspect_to_value(json::Json& object, Aspect aspect);

// Readers of one member from a parsed value; errors carry no position. A record given as an
// object takes its own absent values for what it leaves out (SpriteSheet: sprite_sheet_default).
Result<Mode> mode_from_value(const json::Json& value);
Result<Quality> quality_from_value(const json::Json& value);
Result<Clock> clock_from_value(const json::Json& value);
Result<FrameSettings> frame_settings_from_value(const json::Json& value);
Result<std::array<double, 2>> pan_from_value(const json::Json& value);
Result<Tone> tone_from_value(const json::Json& value);
// Null gives none; anything else must be a Palette (rgb required).
Result<std::optional<Palette>> opt_palette_from_value(const json::Json& value);
Result<std::array<std::array<std::uint8_t, 3>, 16>> rgb16_from_value(const json::Json& value);
Result<std::array<bool, 16>> allowed_from_value(const json::Json& value);
Result<Dither> dither_from_value(const json::Json& value);
Result<Edges> edges_from_value(const json::Json& value);
Result<Cells> cells_from_value(const json::Json& value);
Result<Mixed> mixed_from_value(const json::Json& value);
Result<Ecm> ecm_from_value(const json::Json& value);
Result<Chars> chars_from_value(const json::Json& value);
Result<SpriteSheet> sprite_sheet_from_value(const json::Json& value);
Result<KoalaSprites> koala_sprites_from_value(const json::Json& value);
Result<std::vector<Pin>> pins_from_value(const json::Json& value);
Result<std::vector<Avoid>> avoid_from_value(const json::Json& value);
Result<Fli> fli_from_value(const json::Json& value);
Result<Scpu> scpu_from_value(const json::Json& value);

// The base's value form with `values` laid over it (json_merge_values), read back as Settings:
// members the merged value lacks take settings_default()'s values, and values that are an array
// replace the whole base. Fails with the reader's message (no position); of two faulty members
// the one whose key sorts first is reported. Neither input is changed.
Result<Settings> merge_settings_value(const Settings& base, const json::Json& values);
// The same for a named preset's values: a failure is the sentence
// "the preset {name} doesn't fit these settings: {reason}".
Result<Settings> merge_settings_value(const Settings& base, std::string_view preset_name, const json::Json& values);

} // namespace vardello
