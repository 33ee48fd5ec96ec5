/*
 * Tests one sprite position in two steps: first against the boxes of the other sprites, then by
 * planning the raster code for a trial list that has the sprite there. The caller's list isn't
 * changed.
 */
#include "koalaspr/placement_check.hpp"

#include <cstdlib>
#include <vector>

#include "koalaspr/raster_plan.hpp"

namespace vardello {

namespace {

// Sprites overlap when they are closer than a sprite's width and height.
constexpr std::int64_t kOverlapColumns = 23;
constexpr std::int64_t kOverlapLines = 20;

} // namespace

std::optional<std::string> koalaspr_check_placement(std::span<const PlacedSprite> sprites,
                                                    std::optional<std::size_t> moved, std::int32_t x, std::int32_t y) {
    const auto px = static_cast<std::uint32_t>(sprite_x(x));
    const auto py = static_cast<std::uint32_t>(sprite_y(y));

    for (std::size_t i = 0; i < sprites.size(); ++i) {
        // An empty `moved` equals no index, so a new sprite is compared with the whole list.
        if (moved == i) continue;
        const std::int64_t dx = std::int64_t{sprites[i].x} - px;
        const std::int64_t dy = std::int64_t{sprites[i].y} - py;
        if (std::abs(dx) <= kOverlapColumns && std::abs(dy) <= kOverlapLines) return "it overlaps another sprite";
    }

    const bool known = moved && *moved < sprites.size();
    std::vector<PlacedSprite> trial;
    trial.reserve(sprites.size() + 1);
    for (std::size_t i = 0; i < sprites.size(); ++i)
        if (!known || i != *moved) trial.push_back(sprites[i]);
    PlacedSprite placed{.pin = std::nullopt, .x = px, .y = py, .multicolor = true, .colour = 0};
    // Kind and colour matter to the timing: plan_sprite_raster adds a store, and its cycles,
    // whenever a slot's next sprite changes either of them.
    if (known) {
        placed.pin = sprites[*moved].pin;
        placed.multicolor = sprites[*moved].multicolor;
        placed.colour = sprites[*moved].colour;
    }
    trial.push_back(placed);
    RasterPlan plan = plan_sprite_raster(trial);
    if (plan.ok) return std::nullopt;
    return std::move(plan.reason);
}

} // namespace vardello
