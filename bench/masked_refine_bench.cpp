// The masked-pixel refinement alone on an AFLI picture (296 × 200, 7,289 cell-line blocks of up
// to 25 candidates: the current sets and the cell's 24 best pairs), as the AFLI solve runs it at
// quality best, under pair2, bayer4 and floyd, on one thread and on all. Run a Release build:
// vardello-microbench --benchmark_filter=RefineMaskedPixels
#include <cmath>
#include <cstdint>
#include <thread>

#include <benchmark/benchmark.h>

#include "base/parallel.hpp"
#include "cells/pair_errors.hpp"
#include "colour/palette.hpp"
#include "optimize/masked_refine.hpp"
#include "quantize/dispatch.hpp"

namespace vardello {
namespace {

// Smooth colour fields with fine texture, photograph-like for the cell choice.
RgbImage afli_picture() {
    // The slow waves make broad colour fields, and the sin(fx * 1.7) term in green repeats about
    // every 3.7 pixels, which supplies the fine texture. With these amplitudes red stays within 28
    // to 228 and green and blue within 18 to 238, so the clamps take effect only if the amplitudes
    // are raised.
    RgbImage p(296, 200);
    for (std::size_t y = 0; y < 200; ++y)
        for (std::size_t x = 0; x < 296; ++x) {
            const float fx = static_cast<float>(x), fy = static_cast<float>(y);
            const float r = 128.0f + 100.0f * std::sin(fx / 37.0f) * std::cos(fy / 23.0f);
            const float g = 128.0f + 90.0f * std::sin((fx + fy) / 29.0f) + 20.0f * std::sin(fx * 1.7f);
            const float b = 128.0f + 110.0f * std::cos(fy / 17.0f - fx / 51.0f);
            p.pixels[y * 296 + x] = {std::fmin(std::fmax(r, 0.0f), 255.0f), std::fmin(std::fmax(g, 0.0f), 255.0f),
                                     std::fmin(std::fmax(b, 0.0f), 255.0f)};
        }
    return p;
}

// The input of one refinement: masks holds one colour set a pixel, row by row, and blocks holds 37
// blocks for each of the 197 block rows, in the same order.
struct AfliSetup {
    RgbImage picture;
    std::vector<ColourSet> masks;
    std::vector<MaskBlock> blocks;
};

// Chooses colour pairs for each cell line, gives every pixel the set of its block's first pair,
// and then turns all the pairs into candidates. The masks have to be complete before the blocks
// are built, because each block reads its current sets from them.
AfliSetup afli_setup(DitherMethod method) {
    AfliSetup s{afli_picture(), std::vector<ColourSet>(296 * 200), {}};
    const std::vector<Lab> lab = picture_to_lab(s.picture);
    const LabPalette palette = palette_to_lab(palette_table()[0].rgb);
    const std::span<const Lab> all(lab);
    const auto upper = cells_choose_pairs_with_dither(all.first(296 * 196), 296, 196, palette, 0.15f, kAllColours,
                                                      method, 8, 1, 24);
    const auto lower = cells_choose_pairs_with_dither(all.subspan(296 * 196), 296, 4, palette, 0.15f, kAllColours,
                                                      method, 8, 4, 24);
    auto pairs_of = [&](std::size_t row, std::size_t column) -> const std::vector<PackedPair>& {
        return row < 196 ? upper[row * 37 + column] : lower[column];
    };
    // A pair keeps one colour in its low byte and the other above it: 0x0501 holds colours 1 and 5
    // and becomes the set 0x0022. Two equal colours give a set of one bit.
    auto set_of = [](PackedPair p) { return static_cast<ColourSet>((1u << (p & 0xFF)) | (1u << (p >> 8))); };
    for (std::size_t y = 0; y < 200; ++y)
        for (std::size_t x = 0; x < 296; ++x) s.masks[y * 296 + x] = set_of(pairs_of(std::min<std::size_t>(y, 196), x / 8).front());
    for (std::size_t row = 0; row < 197; ++row)
        for (std::size_t column = 0; column < 37; ++column) {
            MaskBlock b;
            b.x = 8 * column, b.y = row, b.w = 8, b.h = row == 196 ? 4 : 1, b.col = column, b.row = row;
            // The current sets come first. They were filled from the first pair, so the first
            // candidate added below has the same sets.
            b.candidates = mask_rows_block(s.masks, 296, b.x, b.y, b.w, b.h);
            for (const PackedPair p : pairs_of(row, column)) {
                // A candidate carries one set for each pixel of the block, 8 entries or 32 in the
                // bottom row, here all the same.
                const std::vector<ColourSet> sets(b.w * b.h, set_of(p));
                b.add_candidate(sets);
            }
            s.blocks.push_back(std::move(b));
        }
    return s;
}

void BM_RefineMaskedPixels(benchmark::State& state) {
    const auto method = static_cast<DitherMethod>(state.range(0));
    const auto threads = static_cast<std::size_t>(state.range(1));
    const AfliSetup setup = afli_setup(method);
    Dither dither;
    dither.method = method;
    const Rgb16& palette = palette_table()[0].rgb;
    const LabPalette lab_palette = palette_to_lab(palette);
    IndexImage start(296, 200);
    // Dithered under the same masks that the refinement starts from, so the indexes and the sets
    // agree.
    start.pixels = dither_indexes(setup.picture, lab_palette, dither, setup.masks, {}, 1, 1);
    for (auto _ : state) {
        // Fresh copies in each iteration, so that every run starts from the unrefined state.
        // Without them later runs could begin with already improved input. The copying is part of
        // the measured time.
        IndexImage indexes = start;
        std::vector<ColourSet> masks = setup.masks;
        const RefineOutcome out = parallel::with_threads(threads, [&] {
            return refine_masked_pixels(setup.picture, indexes, masks, setup.blocks, BlockGrid{8, 1, 8, 4}, dither,
                                        palette, 1, 1, {});
        });
        benchmark::DoNotOptimize(out.error);
    }
}

// hardware_concurrency may return 0 when the count is unknown, hence the floor of 1. Where it
// gives 1, both thread arguments are equal and each method is registered twice with the same case.
void methods_and_threads(benchmark::internal::Benchmark* b) {
    const auto all = static_cast<std::int64_t>(std::max(1u, std::thread::hardware_concurrency()));
    for (const DitherMethod m : {DitherMethod::pair2, DitherMethod::bayer4, DitherMethod::floyd})
        for (const std::int64_t t : {std::int64_t{1}, all}) b->Args({static_cast<std::int64_t>(m), t});
}

// Wall-clock time is what counts here: the CPU time of the calling thread would leave out the work
// done by other threads.
BENCHMARK(BM_RefineMaskedPixels)->Apply(methods_and_threads)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace vardello
