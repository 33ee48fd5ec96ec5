#pragma once
// The entry of hiresfli and koalafli: the working picture and its edge mask, the per-pixel pair
// errors under the dither method, an ordered method tried against no dithering, the hires or
// multicolor solver, and the FliSpritesPicture the conversion keeps.

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "colour/lab.hpp"
#include "colour/palette.hpp"
#include "flispr/context.hpp"
#include "flispr/picture.hpp"
#include "image/image.hpp"
#include "pipeline/conversion.hpp"
#include "pipeline/solve.hpp"
#include "quantize/nearest.hpp"
#include "settings/settings.hpp"

namespace vardello {

// Every solver run of one conversion, in order, for tests that check which ones ran.
struct FliSpritesSolveLog {
    struct Run {
        DitherMethod method;
        bool refine;
        // The mean palette error of a method trial; NaN for the run whose solution is the result
        // without a trial.
        float score;
    };
    std::vector<Run> runs;
};

// 136 errors a pixel under the method; 10000 for every pair whose `pair_allowed` byte is 0.
PairErrorTable method_pair_errors(std::span<const Lab> pixels, const LabPalette& palette, DitherMethod method,
                                  std::size_t x_step, std::size_t y_step, const Dither& dither,
                                  std::span<const std::uint8_t> pair_allowed);

// `picture`: 320 x 200 (hires) or 160 x 200 (multicolor); an empty allowed set counts as all 16;
// `edges` empty or one byte a pixel. `cells_bg` is read by the multicolor solver only.
FliSpritesSolution solve_fli_sprites(FliSpritesKind kind, const RgbImage& picture, const Rgb16& palette,
                                     ColourSet allowed, const Dither& dither, const Fli& fli, OptionalColour cells_bg,
                                     std::span<const std::uint8_t> edges, Quality quality,
                                     FliSpritesSolveLog* log = nullptr);

Result<std::shared_ptr<const FliSpritesPicture>> convert_fli_sprites(const SolveContext& context);

// The solver of the modes hiresfli and koalafli.
Result<SolvedPicture> solve_fli_sprites_mode(const SolveContext& context);

} // namespace vardello
