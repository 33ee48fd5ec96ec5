#pragma once
// Where the sprites of a bitmap with sprites go: the user's pins first, in their order, then a
// best-first search over every position for automatic ones. A candidate's score is the gain its
// sprite would bring, less a share of the gain around it (so that sprites settle where the
// bitmap alone does worst); the search keeps its own limits (no overlap, at most 8 sprites on a
// line, no automatic sprite over an avoided point) and asks a raster check after every sprite
// whether the multiplexer can still show the list.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image/colour_index.hpp"
#include "koalaspr/parts.hpp"
#include "settings/sprite_options.hpp"

namespace vardello {

inline constexpr std::size_t kCandidateColumns = 149;
inline constexpr std::size_t kCandidateRows = 180;
inline constexpr std::size_t kCandidates = kCandidateColumns * kCandidateRows;
// The most refusals of the raster check the automatic search takes before it gives up.
inline constexpr std::size_t kMaxRefusals = 400;
// The least score an automatic sprite must bring.
inline constexpr double kLeastAutoScore = 20.0;

// Whether the multiplexer can show a list of sprites: none when it can, else the reason.
using RasterCheck = std::function<std::optional<std::string>(std::span<const PlacedSprite>)>;

// The check of the real raster plan.
RasterCheck raster_plan_check();

struct Placement {
    // The accepted pins in pin order, then the automatic sprites in the order found.
    std::vector<PlacedSprite> sprites;
    // The refused pins, in pin order.
    std::vector<PinProblem> dropped;
};

// `gains` must hold 32,000 rows in each table. Never fails: every refusal is a dropped pin or a
// candidate left out.
Placement place_sprites(const SpriteOptions& options, const GainTables& gains, ColourSet allowed,
                        SharedColours shared, const RasterCheck& check);

// Two sprites overlap when their boxes share a pixel.
bool sprites_overlap(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2);

} // namespace vardello
