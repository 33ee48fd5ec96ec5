/*
 * Turns the mode table, the conversion palettes, the colour names, the dither and aspect keys and
 * the default settings into one JSON object. build_catalog puts it together, calling format_row
 * per mode and palette_row per palette, and format_row nests the size, cells and painting objects
 * in its row. Enum values become text by using the enum's number as an index into a key table, so
 * an enum and its table must keep the same order. The finished object lives in a static inside
 * init_catalog, and init_command wraps a copy of it in a reply.
 */
#include "api/view/init_catalog.hpp"

#include <array>

#include "api/args/reply_writers.hpp"
#include "api/view/view_commands.hpp"
#include "colour/palette.hpp"
#include "image/colour_index.hpp"
#include "settings/catalogue.hpp"
#include "settings/pixel_aspect.hpp"

namespace vardello::api {
namespace {

using json::Json;

// A fixed size carries its kind alone, since limits and steps have a meaning only where the user
// may choose the size. screen_widths is written only when true, so a missing key stands for false.
Json size_value(const ModeSize& size) {
    Json out = Json::object();
    if (size.kind == ModeSize::Kind::fixed) {
        value_map_put_kind(out, "fixed");
        return out;
    }
    value_map_put_kind(out, "free");
    value_map_put_u64(out, "max_w", size.max_w);
    value_map_put_u64(out, "max_h", size.max_h);
    value_map_put_u64(out, "step_w", size.step_w);
    value_map_put_u64(out, "step_h", size.step_h);
    if (size.screen_widths) value_map_put_bool(out, "screen_widths", true);
    return out;
}

// "none" and "special" return at once with no numbers; "free" and "background" break out of the
// switch to share the cell size and colour count below. The switch has no default, so a new kind
// needs its own case here, or its object would carry the numbers and no kind.
Json cells_value(const ModeCells& cells) {
    Json out = Json::object();
    switch (cells.kind) {
    case ModeCells::Kind::none: value_map_put_kind(out, "none"); return out;
    case ModeCells::Kind::special: value_map_put_kind(out, "special"); return out;
    case ModeCells::Kind::free: value_map_put_kind(out, "free"); break;
    case ModeCells::Kind::background: value_map_put_kind(out, "background"); break;
    }
    value_map_put_u64(out, "cw", cells.cw);
    value_map_put_u64(out, "ch", cells.ch);
    value_map_put_u64(out, "colors", cells.colors);
    return out;
}

// How the painting tools group the mode's pixels (the cell they keep to is the row's clash_cell).
Json painting_value(const ModePainting& painting) {
    Json out = Json::object();
    value_map_put_u64(out, "columns", painting.columns);
    value_map_put_bool(out, "tied", painting.tied);
    value_map_put_u32(out, "band_clock", painting.band_clock);
    value_map_put_u64(out, "cell_colors", painting.cell_colors);
    value_map_put_string(out, "unit", kCellUnitKeys[static_cast<std::size_t>(painting.unit)]);
    value_map_put_string(out, "paints", kPaintColoursKeys[static_cast<std::size_t>(painting.paints)]);
    return out;
}

Json format_row(const ModeInfo& info) {
    Json row = Json::object();
    value_map_put_mode(row, "id", info.id);
    value_map_put_string(row, "name", info.name);
    value_map_put_string(row, "group", kModeGroupKeys[static_cast<std::size_t>(info.group)]);
    value_map_put_u64(row, "w", info.w);
    value_map_put_u64(row, "h", info.h);
    json::value_map_put(row, "px", Json::array({info.px[0], info.px[1]}));
    json::value_map_put(row, "size", size_value(info.size));
    json::value_map_put(row, "cells", cells_value(info.cells));
    value_map_put_bool(row, "raced", info.raced);
    value_map_put_clock_list(row, info.clock);
    value_map_put_u64(row, "band", info.band);
    value_map_put_string(row, "summary", info.summary);
    value_map_put_string(row, "family", kModeFamilyKeys[static_cast<std::size_t>(info.exports.family)]);
    value_map_put_string(row, "machine", kModeMachineKeys[static_cast<std::size_t>(info.machine)]);
    value_map_put_bool(row, "multicolor", info.exports.multicolor);
    value_map_put_bool(row, "refines", info.refines);
    // The table pairs each key with a pointer to a member of info.options, so a new option needs
    // an entry in kModeOptionKeys and no change here. Only the options that are set are listed, in
    // table order; a mode with none gets an empty array.
    Json options = Json::array();
    for (const auto& [key, member] : kModeOptionKeys)
        if (info.options.*member) options.push_back(key);
    json::value_map_put(row, "options", std::move(options));
    json::value_map_put(row, "clash_cell", Json::array({info.clash_cell[0], info.clash_cell[1]}));
    value_map_put_string(row, "clashes", kClashKindKeys[static_cast<std::size_t>(info.clashes)]);
    // A glyph count of 0 marks a mode without a charset, and the key is then left out of the row
    // instead of being sent with zeros.
    if (info.charset.glyphs != 0) {
        Json charset = Json::object();
        value_map_put_u64(charset, "glyphs", info.charset.glyphs);
        value_map_put_u64(charset, "shared", info.charset.shared);
        json::value_map_put(row, "charset", std::move(charset));
    }
    json::value_map_put(row, "painting", painting_value(info.painting));
    return row;
}

// The colours go through the writer the render reply also uses for its palette, so both replies
// give a palette in the same form.
Json palette_row(const NamedPalette& palette) {
    Json row = Json::object();
    value_map_put_string(row, "id", palette.key);
    value_map_put_string(row, "name", palette.name);
    json::value_map_put(row, "rgb", rgb16_to_api_value(palette.rgb));
    return row;
}

Json build_catalog() {
    Json out = Json::object();
    value_map_put_string(out, "version", kBackendVersion);
    Json formats = Json::array();
    for (const Mode mode : modes_in_menu_order()) formats.push_back(format_row(mode_info(mode)));
    json::value_map_put(out, "formats", std::move(formats));
    // Rows 0 and 1 of the table are the two conversion palettes, colodore and pepto.
    json::value_map_put(out, "palettes", Json::array({palette_row(palette_table()[0]), palette_row(palette_table()[1])}));
    Json names = Json::array();
    for (const std::string_view name : c64_colour_names) names.push_back(name);
    json::value_map_put(out, "color_names", std::move(names));
    Json dithers = Json::array();
    // The key table serves only for its length; the text comes from dither_method_name. The
    // position in the array is therefore the method's enum number.
    for (std::size_t method = 0; method < kDitherMethodKeys.size(); ++method)
        dithers.push_back(dither_method_name(static_cast<DitherMethod>(method)));
    json::value_map_put(out, "dithers", std::move(dithers));
    json::value_map_put(out, "defaults", settings_to_api_value(settings_default()));
    // An object and not a list: each ratio stands under its aspect's key, which holds only while
    // kAspectKeys follows the order of the enum.
    Json aspects = Json::object();
    for (std::size_t aspect = 0; aspect < kAspectKeys.size(); ++aspect)
        value_map_put_f64(aspects, kAspectKeys[aspect], display_pixel_aspect(static_cast<Aspect>(aspect)));
    json::value_map_put(out, "pixel_aspect", std::move(aspects));
    return out;
}

} // namespace

// Returns by value, so a caller can change or move from its copy without touching the shared one.
// The language runs the static's initialiser once even if the first calls come from several
// threads at a time.
json::Json init_catalog() {
    // Built once: nothing in it changes while the process runs.
    static const Json catalog = build_catalog();
    return catalog;
}

// Reads neither the app nor the arguments, so it needs no lock.
CommandReply init_command(App&, std::string_view, const json::Json&, std::span<const std::uint8_t>) {
    return reply_value(init_catalog());
}

} // namespace vardello::api
