#pragma once
// The colour roles of a sprite sheet: every column shows the background (bit pair 00), the two
// shared multicolours ($D025, bit pair 01; $D026, bit pair 11) and its own colour (bit pair 10).
// The roles that a SpriteSheet settings record stands for, the table that shows any colour of a
// column as one of its four, the per-column tables that carry hand edits over to new roles, and
// the settings record that gives back a set of roles.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "colour/lab.hpp"
#include "image/image.hpp"
#include "settings/settings.hpp"
#include "settings/sprite_options.hpp"

namespace vardello {

// The roles of a settings record, each invalid member replaced by its default.
SheetRoles sprite_sheet_roles(const SpriteSheet& sheet);

// "#rrggbb" with white space around it allowed; none for anything else.
std::optional<RgbBytes> parse_match_colour(std::string_view text);

// "#rrggbb" in lower-case digits.
std::string match_colour_text(const RgbBytes& rgb);

// Whether the list holds the colour.
inline bool holds_colour(std::span<const ColourIndex> list, ColourIndex c) {
    return std::find(list.begin(), list.end(), c) != list.end();
}

using ColourTable = std::array<ColourIndex, 16>;

// How a column shows each of the 16 colours: its own four as they are, any column's own colour
// as this column's, every other colour as the nearest of its four (the lower index on ties).
ColourTable sprite_colour_lut(const SheetRoles& roles, std::size_t column, const std::array<Lab, 16>& palette);

struct SnappedSheet {
    IndexImage snapped;
    // One byte a pixel: 1 where the colour is none of the sheet's.
    std::vector<std::uint8_t> foreign;
};
SnappedSheet snap_to_sheet_roles(const IndexImage& picture, const SheetRoles& roles, const std::array<Lab, 16>& palette);

// Per column, the colour map that carries hand edits from one set of roles to another.
struct SheetRemap {
    std::array<ColourTable, kSheetColumns> tables{};

    bool operator==(const SheetRemap&) const = default;
};
SheetRemap sprite_roles_remap(const SheetRoles& from, const SheetRoles& to);

// Every hand-edited pixel (not 255) through its column's table.
void apply_sprite_luts(const SheetRemap& remap, IndexImage& layer);

// The settings record that stands for these roles, `auto` off.
SpriteSheet sprite_sheet_settings_from_rgb(const SheetRoles& roles);

} // namespace vardello
