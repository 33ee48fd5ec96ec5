// The SuperCPU encoder, which every render, data export and viewer call of a koalascpu picture
// runs on the shown picture: on the solve's own picture, after a 1-pixel hand edit, and from
// all-zero layers; on one thread and on all. Targets with all threads: under 5 ms for the first
// two, under 60 ms from zero layers. A picture of random colours shows the worst case. Run a Release build:
// vardello-microbench --benchmark_filter=ScpuEncode
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "base/parallel.hpp"
#include "colour/palette.hpp"
#include "scpu/encoder.hpp"
#include "scpu/solve.hpp"

namespace vardello {
namespace {

// A photograph-like working picture: smooth colour fields with fine detail.
RgbImage working_picture() {
    RgbImage p(kScpuWidth, kScpuHeight);
    for (std::size_t y = 0; y < p.h; ++y)
        for (std::size_t x = 0; x < p.w; ++x) {
            const float fx = static_cast<float>(x), fy = static_cast<float>(y);
            p.pixels[y * p.w + x] = {127.0f + 120.0f * std::sin(fx * 0.05f + fy * 0.02f),
                                     127.0f + 120.0f * std::sin(fy * 0.07f) * std::cos(fx * 0.03f),
                                     127.0f + 120.0f * std::cos((fx + fy) * 0.11f)};
        }
    return p;
}

struct Solved {
    ScpuSolveResult result;
    std::vector<ColourIndex> edited;
    std::vector<ColourIndex> noise;  // the worst case: 16 colours at random
    ScpuLayers zero;
};

const Solved& solved() {
    static const Solved s = [] {
        Solved out;
        Dither dither;
        out.result = scpu_solve(working_picture(), palette_table()[0].rgb, kAllColours, dither, std::nullopt, {},
                                Quality::fast, Vic::c64);
        out.edited = out.result.indexes;
        out.edited[80 * kScpuWidth + 77] = static_cast<ColourIndex>((out.edited[80 * kScpuWidth + 77] + 5) & 15);
        std::uint32_t seed = 99;
        out.noise.resize(kScpuPixels);
        for (ColourIndex& c : out.noise) {
            seed = seed * 1664525u + 1013904223u;
            c = static_cast<ColourIndex>(seed >> 28);
        }
        out.zero.pixels.assign(kScpuPixels, 0);
        out.zero.cells.assign(kScpuCells, ScpuCellColours{0, 0, 0});
        out.zero.backgrounds.assign(kScpuLineCells, 0);
        return out;
    }();
    return s;
}

void BM_ScpuEncode(benchmark::State& state) {
    const auto which = state.range(0);
    const auto threads = static_cast<std::size_t>(state.range(1));
    const Solved& s = solved();
    const std::vector<ColourIndex>& picture = which == 1 ? s.edited : which == 3 ? s.noise : s.result.indexes;
    const ScpuLayers& previous = which >= 2 ? s.zero : s.result.layers;
    for (auto _ : state) {
        ScpuEncoded e = parallel::with_threads(
            threads, [&] { return scpu_encode_picture(picture, previous, palette_table()[0].rgb, Vic::c64); });
        benchmark::DoNotOptimize(e.shown.data());
    }
    const char* names[] = {"the solve's picture", "a 1-pixel edit", "from zero layers", "noise from zero layers"};
    state.SetLabel(std::string(names[which]) + ", " + std::to_string(threads) + (threads == 1 ? " thread" : " threads"));
}

void cases_and_threads(benchmark::internal::Benchmark* b) {
    const auto all = static_cast<std::int64_t>(std::max(1u, std::thread::hardware_concurrency()));
    for (const std::int64_t which : {0, 1, 2, 3})
        for (const std::int64_t threads : {std::int64_t{1}, all}) b->Args({which, threads});
}

BENCHMARK(BM_ScpuEncode)->Apply(cases_and_threads)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace vardello
