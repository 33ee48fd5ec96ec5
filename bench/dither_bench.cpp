// Dithering a 320 x 200 picture with each method, on square pixels and on wide (2 x 1) pixels,
// through the general entry, with per-pixel colour sets of four colours (as a mode's cells give).

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "colour/lab.hpp"
#include "colour/palette.hpp"
#include "image/image.hpp"
#include "quantize/dispatch.hpp"
#include "settings/settings.hpp"

namespace {

using namespace vardello;

RgbImage bench_picture() {
    // Smooth colour ramps with a ripple: flat areas, gradients and edges, no randomness.
    RgbImage picture(320, 200);
    for (std::size_t y = 0; y < 200; ++y)
        for (std::size_t x = 0; x < 320; ++x) {
            const float fx = static_cast<float>(x);
            const float fy = static_cast<float>(y);
            const float ripple = ((x / 16 + y / 16) % 2) != 0 ? 30.0f : 0.0f;
            picture.at(x, y) = {fx * 0.75f + ripple, fy * 1.2f, 255.0f - fx * 0.4f - fy * 0.3f};
        }
    return picture;
}

std::vector<ColourSet> bench_sets() {
    // Four colours per 8 x 8 block, varying over the picture.
    std::vector<ColourSet> sets(320 * 200);
    for (std::size_t y = 0; y < 200; ++y)
        for (std::size_t x = 0; x < 320; ++x) {
            const unsigned cell = static_cast<unsigned>((y / 8) * 40 + x / 8);
            sets[y * 320 + x] = static_cast<ColourSet>((1u << 0) | (1u << 1) | (1u << (2 + cell % 7)) |
                                                       (1u << (9 + cell % 7)));
        }
    return sets;
}

void BM_Dither(benchmark::State& state) {
    static const RgbImage picture = bench_picture();
    static const std::vector<ColourSet> sets = bench_sets();
    static const LabPalette palette = palette_to_lab(palette_table()[0].rgb);
    Dither dither;
    dither.method = static_cast<DitherMethod>(state.range(0));
    const auto step_x = static_cast<unsigned>(state.range(1));
    const bool with_sets = state.range(2) != 0;
    state.SetLabel(std::string(kDitherMethodKeys[static_cast<std::size_t>(state.range(0))]) +
                   (step_x == 2 ? " wide" : " square") + (with_sets ? " sets" : " all16"));
    for (auto _ : state) {
        auto out = dither_indexes(picture, palette, dither, with_sets ? std::span<const ColourSet>(sets)
                                                                        : std::span<const ColourSet>(),
                                  {}, step_x, 1);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 320 * 200);
}

void methods(benchmark::internal::Benchmark* b) {
    for (int method = 0; method < 15; ++method)
        for (int step_x : {1, 2})
            for (int sets : {0, 1}) b->Args({method, step_x, sets});
}

BENCHMARK(BM_Dither)->Apply(methods)->Unit(benchmark::kMillisecond);

} // namespace
