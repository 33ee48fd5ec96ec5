/*
 * Reads the settings, or a single part of them, from JSON text and writes the whole record under a
 * "settings" key. Each reader picks the result type and hands the caller's TextReader to
 * read_json_text, which works from the descriptions in settings_json.hpp. Nothing is kept between
 * calls, and a failed read goes back to the caller in the Result.
 */
#include "settings/settings_text.hpp"

#include "json/record.hpp"
#include "settings/settings_json.hpp"

namespace vardello {

using json::read_json_text;
using json::TextReader;

// The record comes back as read. It must still go through normalize_settings before code that
// takes NormalizedSettings can use it.
Result<Settings> settings_from_json(TextReader& reader) { return read_json_text<Settings>(reader); }

Result<Mode> mode_from_json_text(TextReader& reader) { return read_json_text<Mode>(reader); }
// Serves the plain numbers of the record, such as w and h, which share this type.
Result<std::uint64_t> u64_from_json_text(TextReader& reader) { return read_json_text<std::uint64_t>(reader); }
Result<FrameSettings> frame_settings_from_json_text(TextReader& reader) { return read_json_text<FrameSettings>(reader); }
Result<std::array<double, 2>> pan_from_json_text(TextReader& reader) {
    return read_json_text<std::array<double, 2>>(reader);
}
Result<Tone> tone_from_json_text(TextReader& reader) { return read_json_text<Tone>(reader); }
// The optional inside the Result keeps three outcomes apart: a failed read, a successful read of
// no palette, and a palette.
Result<std::optional<Palette>> opt_palette_from_json_text(TextReader& reader) {
    return read_json_text<std::optional<Palette>>(reader);
}
Result<std::array<bool, 16>> allowed_from_json_text(TextReader& reader) {
    return read_json_text<std::array<bool, 16>>(reader);
}
Result<Dither> dither_from_json_text(TextReader& reader) { return read_json_text<Dither>(reader); }
Result<Edges> edges_from_json_text(TextReader& reader) { return read_json_text<Edges>(reader); }
Result<Cells> cells_from_json_text(TextReader& reader) { return read_json_text<Cells>(reader); }
Result<Mixed> mixed_from_json_text(TextReader& reader) { return read_json_text<Mixed>(reader); }
Result<Ecm> ecm_from_json_text(TextReader& reader) { return read_json_text<Ecm>(reader); }
Result<Chars> chars_from_json_text(TextReader& reader) { return read_json_text<Chars>(reader); }
Result<SpriteSheet> sprite_sheet_from_json_text(TextReader& reader) { return read_json_text<SpriteSheet>(reader); }
Result<KoalaSprites> koala_sprites_from_json_text(TextReader& reader) { return read_json_text<KoalaSprites>(reader); }
// Pins read on their own may still hold zero or repeated ids until assign_pin_ids has run over the
// list.
Result<std::vector<Pin>> pins_from_json_text(TextReader& reader) { return read_json_text<std::vector<Pin>>(reader); }
Result<std::vector<Avoid>> avoid_from_json_text(TextReader& reader) {
    return read_json_text<std::vector<Avoid>>(reader);
}
Result<Fli> fli_from_json_text(TextReader& reader) { return read_json_text<Fli>(reader); }
Result<Scpu> scpu_from_json_text(TextReader& reader) { return read_json_text<Scpu>(reader); }
Result<Quality> quality_from_json_text(TextReader& reader) { return read_json_text<Quality>(reader); }
Result<Clock> clock_from_json_text(TextReader& reader) { return read_json_text<Clock>(reader); }
Result<std::optional<Clock>> opt_clock_from_json_text(TextReader& reader) {
    return read_json_text<std::optional<Clock>>(reader);
}

// Writes a key and its value but no braces around them, so the caller must have an object open in
// the writer and close it afterwards.
void settings_to_pretty_json(json::Writer& writer, const Settings& settings) {
    writer.key("settings");
    json::write_value(writer, settings);
}

} // namespace vardello
