/*
 * Converts a picture to the hiresfli or koalafli format. The convert helper prepares the working
 * picture and edge mask, and solve_fli_sprites builds one context from them that its solver runs
 * share. Each run sets the context's dither method, refinement flag and pair error table before it
 * calls the hires or multicolor solver. An ordered dither method is first tried against no
 * dithering, and the lower mean palette error decides. The two public entries differ in whether
 * the working picture is kept along with the result.
 */
#include "flispr/solve.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "base/parallel.hpp"
#include "colour/colour_pairs.hpp"
#include "colour/metric.hpp"
#include "flispr/hires_solve.hpp"
#include "flispr/koala_solve.hpp"
#include "flispr/shapes.hpp"
#include "flispr/solver_steps.hpp"
#include "optimize/masked_refine.hpp"
#include "pipeline/working_picture.hpp"
#include "quantize/edges.hpp"

namespace vardello {
namespace {

// Written over the errors of pairs with a colour that isn't allowed, so that a search for the
// smallest error passes them over. It is finite, so sums over many pixels stay finite too.
constexpr float kDisallowedPairError = 10000.0f;

std::size_t width_of(FliSpritesKind kind) { return kind == FliSpritesKind::hires ? 320 : 160; }

// These methods get the trial against no dithering in solve_fli_sprites; the others go straight to
// a single run.
bool is_ordered(DitherMethod method) {
    return method == DitherMethod::bayer2 || method == DitherMethod::bayer4 || method == DitherMethod::bayer8 ||
           method == DitherMethod::blue;
}

} // namespace

// The table holds kPairs entries a pixel, with pair k of pixel p at p * kPairs + k. Errors are
// computed for all pairs first and the disallowed ones overwritten afterwards, which is skipped
// when every pair is allowed.
PairErrorTable method_pair_errors(std::span<const Lab> pixels, const LabPalette& palette, DitherMethod method,
                                  std::size_t x_step, std::size_t y_step, const Dither& dither,
                                  std::span<const std::uint8_t> pair_allowed) {
    ensure(pair_allowed.size() == kPairs, "one allowed byte a colour pair");
    PairErrorTable errors = dither_pair_errors(pixels, palette, method, static_cast<unsigned>(x_step),
                                               static_cast<unsigned>(y_step), dither.wide, dither.spread);
    if (std::find(pair_allowed.begin(), pair_allowed.end(), 0) == pair_allowed.end()) return errors;
    // Each chunk writes only the rows of its own pixels, so the threads share no entry.
    parallel::for_each_chunk(pixels.size(), kPixelChunk, [&](std::size_t begin, std::size_t end) {
        for (std::size_t p = begin; p < end; ++p)
            for (std::size_t k = 0; k < kPairs; ++k)
                if (pair_allowed[k] == 0) errors[p * kPairs + k] = kDisallowedPairError;
    });
    return errors;
}

FliSpritesSolution solve_fli_sprites(FliSpritesKind kind, const RgbImage& picture, const Rgb16& palette,
                                     ColourSet allowed, const Dither& dither, const Fli& fli, OptionalColour cells_bg,
                                     std::span<const std::uint8_t> edges, Quality quality, FliSpritesSolveLog* log) {
    const std::size_t width = width_of(kind);
    ensure(picture.w == width && picture.h == kLines && picture.pixels.size() == width * kLines,
           "an FLI-with-sprites working picture is 320 x 200 (hiresfli) or 160 x 200 (koalafli)");
    ensure(edges.empty() || edges.size() == picture.pixels.size(), "the edge mask differs from the picture in size");

    FliSpritesContext context;
    const std::array<Rgb, 16> rgb = palette_to_rgb(palette);
    for (std::size_t c = 0; c < 16; ++c) context.lab_palette[c] = srgb_to_lab(rgb[c]);
    context.lab = picture_to_lab(picture);
    // The pair bytes below are made from this widened set, not from the argument, so an empty set
    // doesn't disallow every pair.
    context.allowed = allowed == 0 ? kAllColours : allowed;
    std::array<std::uint8_t, kPairs> pair_allowed{};
    for (std::size_t k = 0; k < kPairs; ++k) {
        const ColourPair& p = colour_pairs()[k];
        // A pair is allowed only if both its colours are. With colours 0 and 1 alone allowed, the
        // pairs 0/0, 0/1 and 1/1 remain.
        pair_allowed[k] = ((context.allowed >> p.first) & 1u) != 0 && ((context.allowed >> p.second) & 1u) != 0;
    }
    // The width of a working pixel in hires pixels: 320 / 320 = 1 for hiresfli, 320 / 160 = 2 for
    // koalafli.
    context.x_step = 320 / width;
    context.y_step = 1;
    if (!edges.empty()) context.protect_mask.emplace(edges.begin(), edges.end());
    context.width = width;
    context.picture = picture;
    context.palette = palette;
    context.dither = dither;
    context.fli = fli;
    // Makes the render steps dither with the pixel steps above, and also offer a square-pixel
    // render as the alternative.
    context.stepped_dither = true;

    // One solver run under a method. The pair errors depend on the method alone: the trial's
    // first table is kept aside while the second run makes its own, for the final run to take
    // again when its method is the same.
    std::optional<DitherMethod> errors_method;
    std::optional<std::pair<DitherMethod, PairErrorTable>> aside;
    // Depends on state left by the run before: errors_method names the method whose table is in
    // the context. For a bayer4 trial the first run builds its table, the none run moves that one
    // aside and builds its own, and a final bayer4 run swaps them back. A final run without
    // dithering finds its table still in place.
    auto run = [&](DitherMethod method, bool refine) {
        if (log) log->runs.push_back({method, refine, std::numeric_limits<float>::quiet_NaN()});
        if (errors_method != method) {
            if (aside && aside->first == method) {
                std::swap(context.pair_errors, aside->second);
                aside->first = *errors_method;
            } else {
                // Has to come before the assignment below, which would overwrite the old table. On
                // the first run there is no table to keep.
                if (errors_method) aside.emplace(*errors_method, std::move(context.pair_errors));
                context.pair_errors = method_pair_errors(context.lab, context.lab_palette, method, context.x_step,
                                                         context.y_step, dither, pair_allowed);
            }
            errors_method = method;
        }
        context.dither.method = method;
        context.refine = refine;
        return kind == FliSpritesKind::hires ? solve_fli_sprites_hires(context)
                                             : solve_fli_sprites_multicolor(context, cells_bg);
    };

    DitherMethod method = dither.method;
    // Both trials run without refinement. If neither error is finite, nothing is kept and the
    // method stays the one asked for.
    if (is_ordered(method)) {
        std::optional<FliSpritesSolution> kept;
        float kept_error = std::numeric_limits<float>::infinity();
        for (const DitherMethod trial : {dither.method, DitherMethod::none}) {
            FliSpritesSolution solution = run(trial, false);
            const float error = mean_palette_error(context, solution.indexes);
            if (log) log->runs.back().score = error;
            // A run whose error isn't finite is dropped; the other replaces the first only when
            // strictly better.
            if (std::isfinite(error) && error < kept_error) {
                kept_error = error;
                kept = std::move(solution);
                method = trial;
            }
        }
        // At fast quality the better trial is already the result. Other qualities go on to a run
        // with the winning method, which refines only at best quality.
        if (kept && quality == Quality::fast) return std::move(*kept);
    }
    return run(method, quality == Quality::best);
}

namespace {

struct FliSpritesConversion {
    RgbImage working;
    std::shared_ptr<const FliSpritesPicture> picture;
};

Result<FliSpritesConversion> convert(const SolveContext& context) {
    const Settings& s = context.settings.get();
    FliSpritesKind kind;
    if (s.format == Mode::hiresfli)
        kind = FliSpritesKind::hires;
    else if (s.format == Mode::koalafli)
        kind = FliSpritesKind::koala;
    else
        return std::unexpected(EngineError::message("not an FLI + sprites format"));
    const std::size_t width = width_of(kind);
    RgbImage working = prepare_working_picture(context, width, kLines);
    // Must outlive the solver call, which gets only a span of these bytes. Without a mask the span
    // is empty, and the context then has no protect mask.
    const std::optional<std::vector<std::uint8_t>> edges = edge_mask(working, s.edges.grow, s.edges.protect);
    FliSpritesSolution solution =
        solve_fli_sprites(kind, working, context.palette, context.allowed, s.dither, s.fli, s.cells.bg,
                          edges ? std::span<const std::uint8_t>(*edges) : std::span<const std::uint8_t>(), s.quality);
    IndexImage indexes;
    indexes.w = width;
    indexes.h = kLines;
    // Only the indexes are moved out; the band, background and shared colours are still read from
    // the solution below.
    indexes.pixels = std::move(solution.indexes);
    auto picture = std::make_shared<const FliSpritesPicture>(std::move(indexes), context.palette, solution.owns,
                                                             solution.background, solution.shared, kind);
    return FliSpritesConversion{std::move(working), std::move(picture)};
}

} // namespace

// Drops the working picture and keeps only the converted one.
Result<std::shared_ptr<const FliSpritesPicture>> convert_fli_sprites(const SolveContext& context) {
    auto converted = convert(context);
    if (!converted) return std::unexpected(converted.error());
    return std::move(converted->picture);
}

// Hands over the working picture as well, so a caller needn't prepare it a second time.
Result<SolvedPicture> solve_fli_sprites_mode(const SolveContext& context) {
    auto converted = convert(context);
    if (!converted) return std::unexpected(converted.error());
    return solved_with_working(std::move(converted->working), std::move(converted->picture));
}

} // namespace vardello
