#include "api/view/init_catalog.hpp"

#include <array>

#include "api/args/reply_writers.hpp"
#include "api/view/view_commands.hpp"
#include "colour/palette.hpp"
#include "image/colour_index.hpp"
#include "settings/catalogue.hpp"

namespace vardello::api {
namespace {

using json::Json;

// The format menu's order: the standard modes, then those with sprites, the character-based
// ones, the turbo ones and the SuperCPU one.
constexpr std::array<Mode, kModeCount> kMenuOrder = {
    Mode::hires,     Mode::koala,    Mode::afli,       Mode::fli,     Mode::hiresspr,
    Mode::koalaspr,  Mode::hiresfli, Mode::koalafli,   Mode::hireschars, Mode::mcchars,
    Mode::ecmchars,  Mode::ecm,      Mode::sprites,    Mode::hires16, Mode::hires240,
    Mode::mixed,     Mode::chunky160, Mode::chunky80,  Mode::koalascpu};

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
    return out;
}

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

// How the painting tools group the mode's pixels; `cell` null when the mode has none of its own.
Json painting_value(const ModePainting& painting) {
    Json out = Json::object();
    value_map_put_u64(out, "columns", painting.columns);
    value_map_put_bool(out, "tied", painting.tied);
    value_map_put_u32(out, "band_clock", painting.band_clock);
    if (painting.cell_w == 0 || painting.cell_h == 0) {
        json::value_map_put(out, "cell", Json());
    } else {
        Json cell = Json::object();
        value_map_put_u64(cell, "cw", painting.cell_w);
        value_map_put_u64(cell, "ch", painting.cell_h);
        value_map_put_u64(cell, "colors", painting.cell_colors);
        json::value_map_put(out, "cell", std::move(cell));
    }
    value_map_put_bool(out, "charset", painting.charset);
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
    json::value_map_put(row, "painting", painting_value(info.painting));
    return row;
}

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
    for (const Mode mode : kMenuOrder) formats.push_back(format_row(mode_info(mode)));
    json::value_map_put(out, "formats", std::move(formats));
    // Rows 0 and 1 of the table are the two conversion palettes, colodore and pepto.
    json::value_map_put(out, "palettes", Json::array({palette_row(palette_table()[0]), palette_row(palette_table()[1])}));
    Json names = Json::array();
    for (const std::string_view name : c64_colour_names) names.push_back(name);
    json::value_map_put(out, "color_names", std::move(names));
    Json dithers = Json::array();
    for (std::size_t method = 0; method < kDitherMethodKeys.size(); ++method)
        dithers.push_back(dither_method_name(static_cast<DitherMethod>(method)));
    json::value_map_put(out, "dithers", std::move(dithers));
    json::value_map_put(out, "defaults", settings_to_api_value(settings_default()));
    return out;
}

} // namespace

json::Json init_catalog() {
    // Built once: nothing in it changes while the process runs.
    static const Json catalog = build_catalog();
    return catalog;
}

CommandReply init_command(App&, std::string_view, const json::Json&, std::span<const std::uint8_t>) {
    return reply_value(init_catalog());
}

} // namespace vardello::api
