#pragma once
// What the render of a sprite sheet reports: the sheet's grid, empty sprites, pixels per role,
// colours and warnings; the sprites each raster line shows; and the raster time of the sheet's
// viewer, which depends only on the grid and is measured once per grid and process.

#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "image/image.hpp"
#include "sheet/roles.hpp"
#include "viewers/usage.hpp"

namespace vardello {

// {"colors", "cols", "empty", "matches", "owns", "pixels", "rows", "sprites", "unshown", "warnings"}.
nlohmann::json sprite_report(const IndexImage& snapped, const SheetRoles& roles, std::uint64_t unshown);

SpritePlanSummary sheet_sprite_line_use(std::size_t columns, std::size_t rows);

// The viewer's measured frame use for the grid (null when no viewer can be built for it).
nlohmann::json sheet_frame_use(std::size_t columns, std::size_t rows);

// How many viewers sheet_frame_use has built and measured in this process.
std::uint64_t sheet_frame_use_builds();

} // namespace vardello
