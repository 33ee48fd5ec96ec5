#include "piece/piece_dither.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "base/error.hpp"
#include "base/parallel.hpp"
#include "cells/pair_errors.hpp"
#include "colour/lab.hpp"
#include "colour/metric.hpp"
#include "quantize/diffuse.hpp"
#include "quantize/nearest.hpp"

namespace vardello {

namespace {

// Whether the cell rule is in force for a w x h piece: given, and its cells divide the piece
// exactly. The dither and its cost bound ask the same question.
bool cell_rule_in_force(const std::optional<PieceCellRule>& cells, std::uint64_t w, std::uint64_t h) {
    return cells && cells->cw != 0 && cells->ch != 0 && w % cells->cw == 0 && h % cells->ch == 0;
}

struct MethodRow {
    std::string_view id;
    PieceMethod method;
};

// The front end's kernel ids differ from the settings' keys for the two Sierras.
constexpr std::array<MethodRow, 10> kMethods = {{
    {"nearest", {PiecePath::nearest, DitherMethod::none}},
    {"ordered", {PiecePath::ordered, DitherMethod::none}},
    {"floyd", {PiecePath::diffusion, DitherMethod::floyd}},
    {"atkinson", {PiecePath::diffusion, DitherMethod::atkinson}},
    {"sierra", {PiecePath::diffusion, DitherMethod::sierra3}},
    {"sierra2", {PiecePath::diffusion, DitherMethod::sierra2}},
    {"sierralite", {PiecePath::diffusion, DitherMethod::sierra}},
    {"jjn", {PiecePath::diffusion, DitherMethod::jjn}},
    {"stucki", {PiecePath::diffusion, DitherMethod::stucki}},
    {"burkes", {PiecePath::diffusion, DitherMethod::burkes}},
}};

float unit_amount(float amount) { return std::fmin(std::fmax(amount, 0.0f), 1.0f); }

// How well a candidate shows the piece where it lands: the candidate at piece pixels and every
// other pixel's nearest colour of all 16, against the piece's own colours, by the perceptual metric.
// `bands`: the piece's own metric_bands.
float piece_error(const PieceRequest& request, std::span<const Lab> bands, std::span<const std::uint8_t> candidate,
                  std::span<const std::uint8_t> nearest, std::uint32_t step_x, std::uint32_t step_y) {
    IndexImage shown(request.pixels.w, request.pixels.h);
    for (std::size_t i = 0; i < shown.pixels.size(); ++i)
        shown.pixels[i] = request.mask[i] == kPiecePixel ? candidate[i] : nearest[i];
    return palette_error(bands, shown, request.palette, step_x, step_y);
}

// The nearest colour of each pixel's set, from the Lab colours at hand. With a mask, piece
// pixels are left 0: for the picture around a piece alone.
std::vector<std::uint8_t> nearest_in_sets(std::span<const Lab> lab, std::span<const ColourSet> sets,
                                          const LabPalette& palette, std::span<const std::uint8_t> mask = {}) {
    const PaletteChannels channels = palette_channels(palette);
    std::vector<std::uint8_t> out(lab.size(), 0);
    parallel::for_each_chunk(lab.size(), kPixelChunk, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            if (mask.empty() || mask[i] != kPiecePixel) out[i] = nearest_allowed_colour(lab[i], sets[i], channels);
    });
    return out;
}

} // namespace

PieceWork piece_work(std::uint64_t w, std::uint64_t h, PiecePath path, const std::optional<PieceCellRule>& cells,
                     ColourSet allowed) {
    using Wide = unsigned __int128;
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    const auto saturated = [](Wide n) { return n > most ? most : static_cast<std::uint64_t>(n); };
    PieceWork work;
    const Wide area = static_cast<Wide>(w) * h;
    work.pixels = saturated(area);
    const bool cell_rule = cell_rule_in_force(cells, w, h);
    CellSearchPasses passes;
    if (cell_rule) {
        const ColourSet wanted = allowed == 0 ? kAllColours : allowed;
        const auto colours = [](ColourSet set) { return static_cast<std::uint64_t>(std::popcount(static_cast<unsigned>(set))); };
        work.candidates = colours(wanted & ~cells->free & kAllColours);
        work.k = std::min(cells->n, work.candidates);
        // The ordered road's second search, by the flat-area rule, is the pair search in smooth
        // cells and the nearest one elsewhere; both of its searches count the larger.
        const CellDither::Kind rule = path == PiecePath::nearest   ? CellDither::Kind::nearest
                                      : path == PiecePath::ordered ? CellDither::Kind::smooth
                                                                   : CellDither::Kind::blended;
        passes = cell_search_passes(work.candidates, work.k, colours(cells->free & kAllColours), rule);
        work.passes = passes.minima + passes.totals;
        work.searches = path == PiecePath::ordered ? 2 : 1;
        work.cell_pixels = saturated(static_cast<Wide>(cells->cw) * cells->ch);
    }
    // Past 64 bits of pixels every cost saturates; below, the products stay within 128 bits (a
    // cell's pixels are at most the piece's, a cell's passes fewer than 2^18).
    if (area > most) {
        work.cost = most;
        return work;
    }
    const std::uint64_t weight = path == PiecePath::diffusion ? kPieceCostOfADiffusedPixel
                                 : path == PiecePath::ordered ? kPieceCostOfAnOrderedPixel
                                                              : kPieceCostOfANearestPixel;
    Wide cost = area * weight;
    if (cell_rule) {
        const Wide cell = work.cell_pixels;
        const Wide cells_counted = std::max<Wide>(static_cast<Wide>(w / cells->cw) * (h / cells->ch), kPieceCellsAtOnce);
        const Wide search =
            (cells_counted * kPieceCostOfAPass * passes.minima * (cell + kPieceMinimaPixelsAtACost) /
                 kPieceMinimaPixelsAtACost +
             cells_counted * kPieceCostOfAPass * passes.totals * (cell + kPieceTotalPixelsAtACost) /
                 kPieceTotalPixelsAtACost) *
            work.searches;
        work.search = saturated(search);
        cost += (cells_counted * cell * kPieceCostOfACellPixel + cells_counted * kPieceCostOfACell) * work.searches +
                search;
    }
    work.cost = saturated(cost);
    return work;
}

PieceMethod piece_method(std::string_view id) {
    for (const MethodRow& row : kMethods)
        if (row.id == id) return row.method;
    return PieceMethod{};
}

std::vector<std::uint8_t> piece_dither(const PieceRequest& request) {
    const RgbImage& pixels = request.pixels;
    const std::size_t w = pixels.w;
    const std::size_t h = pixels.h;
    const std::size_t n = pixels.pixels.size();
    ensure(static_cast<unsigned __int128>(w) * h == n && request.mask.size() == n, "one mask byte a pixel");
    ensure(request.method.path != PiecePath::ordered || request.thresholds.size() == n,
           "one threshold a pixel for the ordered path");

    const LabPalette palette = palette_to_lab(request.palette);
    const ColourSet allowed = request.allowed == 0 ? kAllColours : request.allowed;
    const float spread = std::fmax(request.spread, 0.0f);
    const std::uint32_t step_x = std::max<std::uint32_t>(request.step_x, 1);
    const std::uint32_t step_y = std::max<std::uint32_t>(request.step_y, 1);
    const std::optional<PieceCellRule>& cells = request.cells;
    const bool cell_rule = cell_rule_in_force(cells, w, h);
    // The cell rule reads the piece in Lab; so do diffusion's close colours and its jitter, which
    // convert it themselves when it is not at hand.
    const std::vector<Lab> lab = cell_rule ? picture_to_lab(pixels) : std::vector<Lab>{};
    auto sets_by = [&](const CellDither& rule) {
        if (!cell_rule) return std::vector<ColourSet>(n, allowed);
        return choose_cell_sets(lab, w, h, request.mask, *cells, allowed, palette, spread, rule);
    };

    std::vector<std::uint8_t> out;
    switch (request.method.path) {
    case PiecePath::nearest:
        if (!cell_rule) {
            out = quantize_nearest(pixels, palette, std::vector<ColourSet>(n, allowed));
            break;
        }
        out = nearest_in_sets(lab, sets_by(CellDither::nearest()), palette);
        break;
    case PiecePath::diffusion: {
        std::vector<std::uint8_t> fixed(n);
        for (std::size_t i = 0; i < n; ++i) fixed[i] = request.mask[i] == kPiecePixel ? 0 : 1;
        std::vector<KernelTap> own_taps;
        const DiffusionKernel kernel = diffusion_kernel_cached(request.method.kernel, step_x, step_y, own_taps);
        const std::vector<ColourSet> close = close_colour_masks(pixels, palette, fixed, lab);
        out = error_diffuse(pixels, palette, sets_by(CellDither::blended()), fixed, kernel, true, true, close,
                            unit_amount(request.amount), lab)
                  .indexes;
        break;
    }
    case PiecePath::ordered: {
        if (!cell_rule) {
            out = ordered_piece(pixels, request.mask, request.thresholds, sets_by(CellDither::blended()), request.map,
                                palette, request.amount, spread);
            break;
        }
        // Flat areas may do better with sets chosen for nearly plain colours. Both ways are worked
        // out, and the one the metric prefers is kept; the stages that don't wait on each other
        // run at once.
        std::vector<ColourSet> sets;
        std::vector<ColourSet> flat_sets;
        parallel::fork_join([&] { sets = sets_by(CellDither::blended()); },
                            [&] { flat_sets = sets_by(CellDither::smooth()); });
        // A pixel's colour depends on its colour, set and threshold alone: only the pixels whose
        // set differs are worked out again.
        std::vector<std::uint8_t> changed(n, 0);
        for (std::size_t i = 0; i < n; ++i)
            changed[i] = request.mask[i] == kPiecePixel && flat_sets[i] != sets[i] ? kPiecePixel : 0;
        std::vector<std::uint8_t> flat;
        std::vector<std::uint8_t> nearest;
        std::vector<Lab> bands;
        parallel::fork_join(
            [&] {
                parallel::fork_join(
                    [&] {
                        out = ordered_piece(pixels, request.mask, request.thresholds, sets, request.map, palette,
                                            request.amount, spread);
                    },
                    [&] {
                        flat = ordered_piece(pixels, changed, request.thresholds, flat_sets, request.map, palette,
                                             request.amount, spread);
                    });
            },
            [&] {
                // piece_error shows each candidate at the piece pixels and this elsewhere.
                nearest = nearest_in_sets(lab, std::vector<ColourSet>(n, kAllColours), palette, request.mask);
                bands = metric_bands(pixels, step_x, step_y, METRIC_BANDS);
            });
        for (std::size_t i = 0; i < n; ++i)
            if (changed[i] != kPiecePixel) flat[i] = out[i];
        // The same picture scores the same: the first is kept.
        if (flat == out) break;
        float flat_error = 0.0f;
        float own_error = 0.0f;
        parallel::fork_join([&] { flat_error = piece_error(request, bands, flat, nearest, step_x, step_y); },
                            [&] { own_error = piece_error(request, bands, out, nearest, step_x, step_y); });
        if (flat_error < own_error) out = std::move(flat);
        break;
    }
    }
    for (std::size_t i = 0; i < n; ++i)
        if (request.mask[i] != kPiecePixel) out[i] = kNotInPiece;
    return out;
}

} // namespace vardello
