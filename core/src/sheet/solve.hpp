#pragma once
// The sprite sheet conversion (mode sprites): every sprite pixel takes one of four roles. The
// keyed solve gives each pixel the role whose match colour its area of the source resembles
// most; the automatic solve finds the picture's background (from its alpha or its border) and
// chooses the shared colours and each column's own colour from the picture's colour counts.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "pipeline/conversion.hpp"
#include "pipeline/solve.hpp"
#include "sheet/picture.hpp"
#include "sheet/roles.hpp"
#include "sheet/sample_colours.hpp"

namespace vardello {

struct SheetSolution {
    SheetRoles roles;
    std::vector<std::uint8_t> codes; // w × h role codes, row-major
};

Result<std::shared_ptr<const SpriteSheetPicture>> convert_sprite_sheet(const SolveContext& context);

// w × h role codes.
std::vector<std::uint8_t> solve_sprite_sheet_keyed(const SolveContext& context, const SheetRoles& roles);

// `roles` gives only the fallbacks: preferred colours, background, match colour 0 and clear.
SheetSolution solve_sprite_sheet_auto(const SolveContext& context, const SheetRoles& roles);

// `preferred` unless used or taken; else the lowest allowed colour (a mask of 0 allows all) in
// neither list; else the lowest colour in neither; else `preferred`. Appended to `used`.
ColourIndex take_free_colour(std::uint16_t allowed, ColourIndex preferred, std::vector<ColourIndex>& used,
                             std::span<const ColourIndex> taken);

// The pixels whose voted colour is one of the three colours their column shows.
std::uint64_t role_coverage(std::span<const ColourCounts> column_counts, std::optional<ColourIndex> first,
                            std::optional<ColourIndex> second, std::span<const std::optional<ColourIndex>> owns);

// The mode's solver.
Result<SolvedPicture> solve_sprite_sheet_mode(const SolveContext& context);

} // namespace vardello
