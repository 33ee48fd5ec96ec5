/*
 * Turns a mode's catalogue row into a colour limit per cell, then gathers each whole cell's
 * colours into a 16-bit set and lists the cells whose counted colours exceed that limit.
 */
#include "pipeline/clash.hpp"

#include <bit>

#include "base/error.hpp"
#include "settings/catalogue.hpp"

namespace vardello {

CellRule cell_rule(Mode mode) {
    const ModeCells& cells = mode_info(mode).cells;
    switch (cells.kind) {
    case ModeCells::Kind::free:
        return {CellRule::Kind::plain, cells.cw, cells.ch, cells.colors};
    case ModeCells::Kind::background:
        return {CellRule::Kind::shared, cells.cw, cells.ch, cells.colors};
    case ModeCells::Kind::none:
    case ModeCells::Kind::special:
        // Both kinds fall through to the default rule, whose kind none makes find_clash_cells
        // return an empty list.
        break;
    }
    return {};
}

std::vector<ClashCell> find_clash_cells(const IndexImage& picture, const CellRule& rule, OptionalColour background,
                                        OptionalColour reserved) {
    std::vector<ClashCell> clash;
    // Must come before the divisions below, which a zero cell size would break.
    if (rule.kind == CellRule::Kind::none || rule.cell_width == 0 || rule.cell_height == 0) return clash;
    ensure(picture.pixels.size() == picture.w * picture.h, "picture size differs from its pixels");
    ColourSet counted = kAllColours;
    std::size_t limit = rule.limit;
    if (rule.kind == CellRule::Kind::shared) {
        if (background) counted = static_cast<ColourSet>(counted & ~(1u << (*background % 16)));
        if (reserved) {
            // The reserved colour isn't counted but still takes one of the cell's places. With
            // limit 2, background 0 and reserved 1, a cell showing 0, 1, 5 and 6 counts two
            // colours against a limit of 1 and clashes.
            counted = static_cast<ColourSet>(counted & ~(1u << (*reserved % 16)));
            if (limit > 0) --limit;
        }
    }
    // Rounds down, so 20 pixels in cells of 8 give 2 columns and the last 4 pixels are never read.
    const std::size_t columns = picture.w / rule.cell_width;
    const std::size_t rows = picture.h / rule.cell_height;
    for (std::size_t row = 0; row < rows; ++row) {
        for (std::size_t column = 0; column < columns; ++column) {
            ColourSet used = 0;
            for (std::size_t y = row * rule.cell_height; y < (row + 1) * rule.cell_height; ++y) {
                const std::uint8_t* line = picture.pixels.data() + y * picture.w + column * rule.cell_width;
                // The remainder keeps the shift inside the 16-bit set, so index 17 counts as
                // colour 1.
                for (std::size_t x = 0; x < rule.cell_width; ++x) used = static_cast<ColourSet>(used | (1u << (line[x] % 16)));
            }
            if (static_cast<std::size_t>(std::popcount(static_cast<ColourSet>(used & counted))) > limit) {
                clash.push_back({static_cast<std::uint32_t>(column), static_cast<std::uint32_t>(row)});
            }
        }
    }
    return clash;
}

} // namespace vardello
