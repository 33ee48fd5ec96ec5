/*
 * Turns Settings and their members into parsed JSON values and back by handing each type to the
 * json::to_value and json::from_value templates, so the conversions themselves aren't spelled out
 * here. What these functions add is the key a one-member writer puts its value under, and the type
 * a reader asks for. Merging joins both directions: the base goes out as a value, the given values
 * are laid over it, and the result is read back as one Settings record. A preset's merge runs
 * through the plain merge and rewords its error.
 */
#include "settings/settings_value.hpp"

#include <fmt/format.h>

#include "json/merge.hpp"
#include "json/record.hpp"
#include "json/value_map.hpp"
#include "settings/settings_json.hpp"

namespace vardello {

using json::Json;

// Also the first step of merge_settings_value, so whatever this leaves out of the value is missing
// there too and gets filled in by the reader.
Json settings_to_value(const Settings& settings) { return json::to_value(settings); }

// The one-member writers share one shape: convert the member, then put it into the caller's object
// under a literal key. The key has to be the one the record is read by, not the function's name:
// here it is "ks".
void koala_sprites_to_value(Json& object, const KoalaSprites& ks) { json::value_map_put(object, "ks", json::to_value(ks)); }
void pins_to_value(Json& object, const std::vector<Pin>& pins) { json::value_map_put(object, "pins", json::to_value(pins)); }
void avoid_to_value(Json& object, const std::vector<Avoid>& avoid) {
    json::value_map_put(object, "avoid", json::to_value(avoid));
}
void mixed_to_value(Json& object, const Mixed& mixed) { json::value_map_put(object, "mixed", json::to_value(mixed)); }
void quality_to_value(Json& object, Quality quality) { json::value_map_put(object, "quality", json::to_value(quality)); }
void clock_to_value(Json& object, Clock clock) { json::value_map_put(object, "clock", json::to_value(clock)); }
// Takes a plain Clock, so an unset choice is expressed by not calling this. The type is the same
// as in clock_to_value; the key alone tells the two members apart.
void clock_choice_to_value(Json& object, Clock clock) {
    json::value_map_put(object, "clock_choice", json::to_value(clock));
}
void fli_to_value(Json& object, const Fli& fli) { json::value_map_put(object, "fli", json::to_value(fli)); }
void ecm_to_value(Json& object, const Ecm& ecm) { json::value_map_put(object, "ecm", json::to_value(ecm)); }
// The key is plain "mode" and the value an EcmMode, while mode_from_value reads a Mode: the object
// handed in must be one whose mode is the ECM kind.
void ecm_mode_to_value(Json& object, EcmMode mode) { json::value_map_put(object, "mode", json::to_value(mode)); }
// The put runs whether or not a palette is set, so the empty case goes through to_value as well;
// opt_palette_from_value takes null as none.
void custom_palette_to_value(Json& object, const std::optional<Palette>& palette) {
    json::value_map_put(object, "custom_palette", json::to_value(palette));
}
void chars_to_value(Json& object, const Chars& chars) { json::value_map_put(object, "chars", json::to_value(chars)); }
void filter_to_value(Json& object, Filter filter) { json::value_map_put(object, "filter", json::to_value(filter)); }
void edges_to_value(Json& object, const Edges& edges) { json::value_map_put(object, "edges", json::to_value(edges)); }
// The optional isn't tested here: a caller that wants the member left out when there is no place
// has to check before calling.
void place_to_value(Json& object, const std::optional<std::array<double, 4>>& place) {
    json::value_map_put(object, "place", json::to_value(place));
}
void dither_to_value(Json& object, const Dither& dither) { json::value_map_put(object, "dither", json::to_value(dither)); }
void cells_to_value(Json& object, const Cells& cells) { json::value_map_put(object, "cells", json::to_value(cells)); }
// The key is "sprites", unlike the names of the type and the function.
void sprite_sheet_to_value(Json& object, const SpriteSheet& sheet) {
    json::value_map_put(object, "sprites", json::to_value(sheet));
}
void scpu_to_value(Json& object, const Scpu& scpu) { json::value_map_put(object, "scpu", json::to_value(scpu)); }
void allowed_to_value(Json& object, const std::array<bool, 16>& allowed) {
    json::value_map_put(object, "allowed", json::to_value(allowed));
}
void aspect_to_value(Json& object, Aspect aspect) { json::value_map_put(object, "aspect", json::to_value(aspect)); }

// In the readers the return type picks the conversion. A failure goes back to the caller just as
// from_value gave it, without the name of the member being read.
Result<Mode> mode_from_value(const Json& value) { return json::from_value<Mode>(value); }
Result<Quality> quality_from_value(const Json& value) { return json::from_value<Quality>(value); }
Result<Clock> clock_from_value(const Json& value) { return json::from_value<Clock>(value); }
Result<FrameSettings> frame_settings_from_value(const Json& value) { return json::from_value<FrameSettings>(value); }
Result<std::array<double, 2>> pan_from_value(const Json& value) { return json::from_value<std::array<double, 2>>(value); }
Result<Tone> tone_from_value(const Json& value) { return json::from_value<Tone>(value); }
Result<std::optional<Palette>> opt_palette_from_value(const Json& value) {
    return json::from_value<std::optional<Palette>>(value);
}
// Reads the bare table of 16 colours with three bytes each, not a Palette record around it.
Result<std::array<std::array<std::uint8_t, 3>, 16>> rgb16_from_value(const Json& value) {
    return json::from_value<std::array<std::array<std::uint8_t, 3>, 16>>(value);
}
Result<std::array<bool, 16>> allowed_from_value(const Json& value) { return json::from_value<std::array<bool, 16>>(value); }
Result<Dither> dither_from_value(const Json& value) { return json::from_value<Dither>(value); }
Result<Edges> edges_from_value(const Json& value) { return json::from_value<Edges>(value); }
Result<Cells> cells_from_value(const Json& value) { return json::from_value<Cells>(value); }
Result<Mixed> mixed_from_value(const Json& value) { return json::from_value<Mixed>(value); }
Result<Ecm> ecm_from_value(const Json& value) { return json::from_value<Ecm>(value); }
Result<Chars> chars_from_value(const Json& value) { return json::from_value<Chars>(value); }
Result<SpriteSheet> sprite_sheet_from_value(const Json& value) { return json::from_value<SpriteSheet>(value); }
Result<KoalaSprites> koala_sprites_from_value(const Json& value) { return json::from_value<KoalaSprites>(value); }
Result<std::vector<Pin>> pins_from_value(const Json& value) { return json::from_value<std::vector<Pin>>(value); }
Result<std::vector<Avoid>> avoid_from_value(const Json& value) { return json::from_value<std::vector<Avoid>>(value); }
Result<Fli> fli_from_value(const Json& value) { return json::from_value<Fli>(value); }
Result<Scpu> scpu_from_value(const Json& value) { return json::from_value<Scpu>(value); }

// The merged value is read as a whole, so one member that doesn't fit fails the entire merge and
// no half-merged Settings reaches the caller.
Result<Settings> merge_settings_value(const Settings& base, const Json& values) {
    Json merged = settings_to_value(base);
    // The base must be the target and the given values the overlay; swapped, the base would win
    // over the values meant to change it.
    json::json_merge_values(merged, values);
    // Members the merged value lacks (only clock_choice and frame's place can be missing from
    // the base's value) take settings_default()'s, which leaves them unset as they were.
    return json::from_value<Settings>(merged);
}

// The name takes no part in merging and appears in the error alone.
Result<Settings> merge_settings_value(const Settings& base, std::string_view preset_name, const Json& values) {
    auto merged = merge_settings_value(base, values);
    if (!merged) {
        // The inner error is turned into text and wrapped in a new message: with the name Soft and
        // the reason R the caller gets "the preset Soft doesn't fit these settings: R".
        return std::unexpected(EngineError::message(fmt::format("the preset {} doesn't fit these settings: {}",
                                                                preset_name, engine_error_display(merged.error()))));
    }
    return merged;
}

} // namespace vardello
