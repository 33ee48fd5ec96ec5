#pragma once
// What the bitmap-with-sprites solver decided for a picture: where the sprites are, their kinds
// and colours, the raster plan that multiplexes them and the bitmap's fixed colours. The
// picture's operations split every picture they are given afresh under these decisions.

#include <cstdint>
#include <optional>
#include <vector>

#include "image/image.hpp"
#include "koalaspr/parts.hpp"
#include "koalaspr/raster_plan.hpp"
#include "quantize/nearest.hpp"
#include "settings/sprite_options.hpp"
#include "viewers/usage.hpp"

namespace vardello {

struct KoalaSpritesRecord {
    // plan_sprite_raster of `sprites`.
    RasterPlan plan;
    // The converted picture, 320 x 200.
    IndexImage indexes;
    // At most 64, in the solver's order.
    std::vector<PlacedSprite> sprites;
    // The pins the placement left out, with its reasons.
    std::vector<PinProblem> dropped;
    // The id of every pin of the settings' pin list, by pin index.
    std::vector<std::uint32_t> pin_ids;
    // The raster time a viewer of the plan takes; none when the plan fails.
    std::optional<ClockUse> frame_use;
    LabPalette lab_palette{};
    // $D021: present for a Koala bitmap, none for hires.
    OptionalColour background;
    // Koala only: the colour every cell's colour RAM holds.
    OptionalColour reserve;
    SharedColours shared;
    bool hires = false;
};

} // namespace vardello
