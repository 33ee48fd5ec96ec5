#pragma once
// Whether the user may drag a sprite to a place: it must not overlap another sprite and the
// raster plan must still hold with it there.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "settings/sprite_options.hpp"

namespace vardello {

// None when the sprite may go to (x, y) (normalised as the placement does: x even in 0..296,
// y in 0..179); otherwise the reason. `moved` is the dragged sprite's index; without one (or
// with one outside the list) a new multicolor sprite of colour 0 is tried.
std::optional<std::string> koalaspr_check_placement(std::span<const PlacedSprite> sprites,
                                                    std::optional<std::size_t> moved, std::int32_t x, std::int32_t y);

} // namespace vardello
