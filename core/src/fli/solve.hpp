#pragma once
// The solver of the modes afli and fli: which colours each pixel may take (AFLI: two a cell line;
// FLI: two a cell line, one colour RAM colour a char cell, one background), written as one colour
// set a pixel, then the picture coloured under those sets, refined at quality best, on the
// square and on the mode's pixel grid, the better of the two kept.

#include <cstddef>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "colour/lab.hpp"
#include "colour/palette.hpp"
#include "fli/data.hpp"
#include "fli/picture.hpp"
#include "image/image.hpp"
#include "pipeline/conversion.hpp"
#include "pipeline/solve.hpp"
#include "quantize/nearest.hpp"
#include "settings/settings.hpp"

namespace vardello {

// What every colour solve of one picture shares.
struct FliSolveContext {
    FliKind kind = FliKind::hires_afli;
    const RgbImage& picture;
    std::vector<Lab> lab;
    Rgb16 palette{};
    LabPalette lab_palette{};
    ColourSet allowed = kAllColours;
    Dither dither;
    std::span<const std::uint8_t> edges;
    OptionalColour background;
};

struct FliSolved {
    std::vector<std::uint8_t> indexes;  // width × 200, row by row
    OptionalColour background;          // FLI only
    // The picture's mean palette error when the solve measured it, else NaN.
    float score = std::numeric_limits<float>::quiet_NaN();
};

// One colour RAM choice of an FLI char cell: its error, the colour, and the screen pair (a
// position in ColourPairs) of each line entry (8; 5 in the last row, the fifth standing for
// lines 196-199).
struct FliCandidate {
    float error = 0.0f;
    std::uint8_t colour = 0;
    std::array<std::uint8_t, 8> pairs{};
};

// Every colour solve run, in order, for tests that check which ones ran.
struct FliSolveLog {
    struct Entry {
        DitherMethod method;
        bool refine;
        // The mean palette error of an unrefined trial; NaN for a solve that is the result.
        float score;
    };
    std::vector<Entry> solves;
};

// The char cell (r, c)'s colour RAM candidates under background B, best first (error, then
// colour). `errors` holds 136 pair errors a pixel of the 148 × 200 picture.
std::vector<FliCandidate> fli_cell_candidates(std::span<const float> errors, std::uint8_t background,
                                              std::size_t row, std::size_t column);

FliSolved solve_fli_with_method(const FliSolveContext& context, DitherMethod method, bool refine);

// `picture` is 296 × 200 (afli) or 148 × 200 (fli); an empty allowed set counts as all 16.
FliSolved solve_fli(FliKind kind, const RgbImage& picture, const Rgb16& palette, ColourSet allowed,
                    const Dither& dither, OptionalColour background, std::span<const std::uint8_t> edges, bool refine,
                    FliSolveLog* log = nullptr);

Result<std::shared_ptr<const FliPicture>> convert_fli(const SolveContext& context);

// The solver of the modes afli and fli.
Result<SolvedPicture> solve_fli_mode(const SolveContext& context);

} // namespace vardello
