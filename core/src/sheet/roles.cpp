/*
 * Settles which colours a sheet may show and maps pixels to them. sprite_sheet_roles turns
 * settings into checked roles, and the other functions take such roles as input. From them a
 * 16-entry table is built for each 12-pixel-wide column, either to show a picture in the column's
 * four colours or to move hand edits from old roles to new ones. Applying a table is then one
 * lookup a pixel, with the column found from the pixel's index and the width.
 */
#include "sheet/roles.hpp"

#include <algorithm>
#include <span>
#include <string>

#include <fmt/format.h>

#include "base/error.hpp"
#include "base/white_space.hpp"
#include "quantize/nearest.hpp"
#include "settings/hex_colour.hpp"

namespace vardello {
namespace {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

void check_colour(ColourIndex c) { ensure(c < 16, "a sprite sheet's role colour is above 15"); }

} // namespace

std::optional<RgbBytes> parse_match_colour(std::string_view text) {
    const std::string_view t = trim_white_space(text);
    // The length is tested first, so t[0] and the digit range exist when they are read, and
    // parse_hex_colour gets only a # with six hex digits.
    if (t.size() != 7 || t[0] != '#' || !std::all_of(t.begin() + 1, t.end(), is_hex_digit)) return std::nullopt;
    return parse_hex_colour(t);
}

std::string match_colour_text(const RgbBytes& rgb) { return fmt::format("#{:02x}{:02x}{:02x}", rgb[0], rgb[1], rgb[2]); }

SheetRoles sprite_sheet_roles(const SpriteSheet& sheet) {
    const SpriteSheet defaults = sprite_sheet_default();
    SheetRoles roles;
    const auto& c = sheet.colors;
    // The four colours must be in range and all different. They stand or fall together: one bad
    // entry brings back all four defaults, since mixing in single defaults could create a new
    // duplicate.
    const bool colours_valid = std::all_of(c.begin(), c.end(), [](ColourIndex k) { return k < 16; }) &&
                               c[0] != c[1] && c[0] != c[2] && c[0] != c[3] && c[1] != c[2] && c[1] != c[3] &&
                               c[2] != c[3];
    roles.colors = colours_valid ? c : defaults.colors;
    roles.clear = sheet.clear < 4 ? sheet.clear : defaults.clear;

    std::array<std::optional<RgbBytes>, 4> parsed;
    for (std::size_t k = 0; k < 4; ++k) parsed[k] = parse_match_colour(sheet.matches[k]);
    // The match colours are also replaced as a set: one unreadable text discards the other three.
    const bool matches_valid = std::all_of(parsed.begin(), parsed.end(), [](const auto& m) { return m.has_value(); });
    for (std::size_t k = 0; k < 4; ++k)
        roles.matches[k] = matches_valid ? *parsed[k] : parse_hex_colour(defaults.matches[k]);

    for (std::size_t k = 0; k < kSheetColumns; ++k) {
        // A column's own colour may not repeat the background or a shared colour, but two columns
        // may own the same one. Missing or unusable entries fall back to colors[2].
        const bool usable = k < sheet.owns.size() && sheet.owns[k] < 16 && sheet.owns[k] != roles.colors[0] &&
                            sheet.owns[k] != roles.colors[1] && sheet.owns[k] != roles.colors[3];
        roles.owns[k] = usable ? sheet.owns[k] : roles.colors[2];
    }
    // This must follow the loop, which still needs the old colors[2] as its fallback. With colors
    // 0, 1, 2, 3 and owns holding only 5, column 0 owns 5, the others own 2, and colors[2] ends as
    // 5.
    roles.colors[2] = roles.owns[0];
    return roles;
}

ColourTable sprite_colour_lut(const SheetRoles& roles, std::size_t column, const std::array<Lab, 16>& palette) {
    const ColourIndex own = roles.owns[std::min(column, kSheetColumns - 1)];
    const std::array<ColourIndex, 4> four = {roles.colors[0], roles.colors[1], own, roles.colors[3]};
    for (ColourIndex c : four) check_colour(c);
    for (ColourIndex c : roles.owns) check_colour(c);
    ColourTable table{};
    for (std::size_t c = 0; c < 16; ++c) {
        const auto colour = static_cast<ColourIndex>(c);
        if (holds_colour(four, colour)) {
            table[c] = colour;
        } else if (holds_colour(roles.owns, colour)) {
            // With column 0 owning 5 and column 1 owning 7, a 5 met in column 1 is shown as 7,
            // however far apart the two colours are.
            table[c] = own;
        } else {
            ColourIndex best = 0;
            float best_d = 0.0f;
            bool found = false;
            for (ColourIndex k : four) {
                const float d = lab_distance2(palette[c], palette[k]);
                // The four are in role order, not index order, so a tie needs the explicit k <
                // best.
                if (!found || d < best_d || (d == best_d && k < best)) {
                    best = k;
                    best_d = d;
                    found = true;
                }
            }
            table[c] = best;
        }
    }
    return table;
}

SnappedSheet snap_to_sheet_roles(const IndexImage& picture, const SheetRoles& roles, const std::array<Lab, 16>& palette) {
    const std::size_t w = picture.w;
    SnappedSheet out{IndexImage(w, picture.h), std::vector<std::uint8_t>(picture.pixels.size(), 0)};
    if (w == 0) return out;
    // Rounded up so that a partial last column has a table too: a width of 25 gives 3 columns, and
    // pixel 24 reads table 2.
    const std::size_t columns = (w + 11) / 12;
    std::vector<ColourTable> tables(columns);
    for (std::size_t k = 0; k < columns; ++k) tables[k] = sprite_colour_lut(roles, k, palette);
    // One bit a colour, for the roles of the whole sheet. Another column's own colour is thus not
    // foreign, even though the table changes it. The shifts rely on the colours being below 16,
    // which building the tables has checked.
    std::uint16_t sheet_set = 0;
    for (ColourIndex c : {roles.colors[0], roles.colors[1], roles.colors[3]}) sheet_set |= static_cast<std::uint16_t>(1u << c);
    for (ColourIndex c : roles.owns) sheet_set |= static_cast<std::uint16_t>(1u << c);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        const std::size_t v = picture.pixels[i] % 16;
        out.snapped.pixels[i] = tables[(i % w) / 12][v];
        out.foreign[i] = (sheet_set >> v & 1u) != 0 ? 0 : 1;
    }
    return out;
}

// For each column, a colour that held a role becomes the colour that holds this role now. If both
// sets have four different colours, the table is a one-to-one map, so hand edits in different
// colours stay different.
SheetRemap sprite_roles_remap(const SheetRoles& from, const SheetRoles& to) {
    SheetRemap remap;
    for (std::size_t k = 0; k < kSheetColumns; ++k) {
        const std::array<ColourIndex, 4> old_roles = {from.colors[0], from.colors[1], from.owns[k], from.colors[3]};
        const std::array<ColourIndex, 4> new_roles = {to.colors[0], to.colors[1], to.owns[k], to.colors[3]};
        for (ColourIndex c : old_roles) check_colour(c);
        for (ColourIndex c : new_roles) check_colour(c);
        ColourTable& table = remap.tables[k];
        for (std::size_t c = 0; c < 16; ++c) table[c] = static_cast<ColourIndex>(c);
        for (std::size_t r = 0; r < 4; ++r) table[old_roles[r]] = new_roles[r];
        std::vector<ColourIndex> arriving, leaving;
        for (ColourIndex c : new_roles)
            if (!holds_colour(old_roles, c) && !holds_colour(arriving, c)) arriving.push_back(c);
        for (ColourIndex c : old_roles)
            if (!holds_colour(new_roles, c) && !holds_colour(leaving, c)) leaving.push_back(c);
        // Colours new to the column take the places of those that left it. Going from 0, 1, 2, 3
        // to 0, 1, 5, 3 maps 2 to 5, and 5 back to 2. Without this step both would end as 5 and
        // edits in them would merge.
        for (std::size_t p = 0; p < std::min(arriving.size(), leaving.size()); ++p) table[arriving[p]] = leaving[p];
    }
    return remap;
}

void apply_sprite_luts(const SheetRemap& remap, IndexImage& layer) {
    if (layer.w == 0) return;
    for (std::size_t i = 0; i < layer.pixels.size(); ++i) {
        std::uint8_t& v = layer.pixels[i];
        if (v == 255) continue;
        // Pixels past the last table's column use that last table.
        v = remap.tables[std::min((i % layer.w) / 12, kSheetColumns - 1)][v % 16];
    }
}

SpriteSheet sprite_sheet_settings_from_rgb(const SheetRoles& roles) {
    SpriteSheet sheet;
    for (std::size_t k = 0; k < 4; ++k) sheet.matches[k] = match_colour_text(roles.matches[k]);
    sheet.owns.assign(roles.owns.begin(), roles.owns.end());
    sheet.colors = roles.colors;
    sheet.clear = roles.clear;
    // With this off, convert_sprite_sheet takes the keyed path and uses the recorded roles instead
    // of solving for new ones.
    sheet.auto_ = false;
    return sheet;
}

} // namespace vardello
