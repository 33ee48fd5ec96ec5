#pragma once
// The solver of hiresspr and koalaspr: a hires or multicolor bitmap with up to 64 multiplexed
// sprites over it. It colours the bitmap alone, chooses the two shared sprite colours, places
// the sprites, solves the bitmap beside them, drops sprites that don't pay for themselves or
// that the raster plan can't show, and times a viewer of the final plan.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "colour/palette.hpp"
#include "image/image.hpp"
#include "koalaspr/picture.hpp"
#include "koalaspr/raster_plan.hpp"
#include "pipeline/solve.hpp"
#include "settings/settings.hpp"

namespace vardello {

// What one solve did, for tests and the benchmark: the dither methods tried for the bitmap
// alone, the layer solves run and each stage's time in milliseconds.
struct BitmapSpritesTrace {
    // The summed error of each dither method tried for the bitmap alone, in trial order, and
    // the one kept.
    std::vector<double> candidate_errors;
    std::size_t kept_candidate = 0;
    std::size_t dither_candidates = 0;
    std::size_t layer_solves = 0;
    std::size_t placed = 0;
    double first_bitmap_ms = 0.0;
    double placement_ms = 0.0;
    double layers_ms = 0.0;
    double error_maps_ms = 0.0;
    double timing_ms = 0.0;
};

// `settings` normalised, `picture` the working picture. Fails only for a picture that is not
// 320 x 200.
Result<std::shared_ptr<const KoalaSpritesPicture>> solve_bitmap_sprites(const Settings& settings,
                                                                        const RgbImage& picture, const Rgb16& palette,
                                                                        ColourSet allowed,
                                                                        BitmapSpritesTrace* trace = nullptr);

// The how text of the frame-time report of a viewer that runs the plan.
std::string bitmap_sprites_timing_text(const RasterPlan& plan);

// The mode solver of hiresspr and koalaspr.
Result<SolvedPicture> solve_bitmap_sprites_mode(const SolveContext& context);

} // namespace vardello
