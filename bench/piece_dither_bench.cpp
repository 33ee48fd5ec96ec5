// Dithering a piece as "dither_piece" does, on a generated 320 x 200 piece and a 64 x 32 one:
// nearest, Floyd-Steinberg, Atkinson, ordered on bayer4 and on checker (64 levels, and 4096),
// without cells and under koala cells (4 x 8, three own colours, black free, wide pixels), on
// one thread and on eight. Targets with eight threads: every 320 x 200 case under 30 ms, every
// 64 x 32 case under 3 ms. Run a Release build: vardello-microbench --benchmark_filter=PieceDither
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/parallel.hpp"
#include "colour/palette.hpp"
#include "piece/piece_dither.hpp"

namespace vardello {
namespace {

// Colour ramps with a ripple and a little noise: flat stretches, gradients, edges and many
// distinct colours, as a photograph gives. No randomness from run to run.
RgbImage bench_piece(std::size_t w, std::size_t h) {
    RgbImage picture(w, h);
    std::uint32_t state = 64;
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            state = state * 1664525u + 1013904223u;
            const float noise = static_cast<float>(state >> 28) - 7.5f;
            const float fx = static_cast<float>(x) * 320.0f / static_cast<float>(w);
            const float fy = static_cast<float>(y) * 200.0f / static_cast<float>(h);
            const float ripple = ((x / 16 + y / 16) % 2) != 0 ? 30.0f : 0.0f;
            picture.at(x, y) = {fx * 0.7f + ripple + noise, fy * 1.2f + noise, 255.0f - fx * 0.4f - fy * 0.3f};
        }
    return picture;
}

struct BenchMethod {
    const char* label;
    const char* id;
    const char* map;
    unsigned levels;
};

constexpr BenchMethod kMethods[] = {
    {"nearest", "nearest", "", 0},          {"floyd", "floyd", "", 0},
    {"atkinson", "atkinson", "", 0},        {"ordered/bayer4", "ordered", "bayer4", 0},
    {"ordered/checker 64", "ordered", "checker", 64}, {"ordered/checker 4096", "ordered", "checker", 4096},
};

void BM_PieceDither(benchmark::State& state) {
    const bool large = state.range(0) == 0;
    const BenchMethod& method = kMethods[state.range(1)];
    const bool cells = state.range(2) != 0;
    const auto threads = static_cast<std::size_t>(state.range(3));
    const std::size_t w = large ? 320 : 64;
    const std::size_t h = large ? 200 : 32;

    PieceRequest request;
    request.pixels = bench_piece(w, h);
    request.mask.assign(w * h, kPiecePixel);
    request.method = piece_method(method.id);
    if (request.method.path == PiecePath::ordered) {
        request.map = piece_ordered_map(method.map, method.levels);
        request.thresholds.resize(w * h);
        for (std::size_t i = 0; i < w * h; ++i)
            request.thresholds[i] = static_cast<float>((i % w * 5 + i / w * 3) % 64) / 64.0f + 1.0f / 128.0f;
    }
    request.palette = palette_table()[0].rgb;
    if (cells) {
        request.cells = PieceCellRule{4, 8, 3, 1};
        request.step_x = 2;
    }
    for (auto _ : state) {
        const std::vector<std::uint8_t> out = parallel::with_threads(threads, [&] { return piece_dither(request); });
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(w * h));
    state.SetLabel(std::to_string(w) + " x " + std::to_string(h) + " " + method.label +
                   (cells ? ", koala cells" : ", no cells") + ", " + std::to_string(threads) +
                   (threads == 1 ? " thread" : " threads"));
}

void cases(benchmark::internal::Benchmark* b) {
    for (const std::int64_t size : {0, 1})
        for (std::int64_t method = 0; method < static_cast<std::int64_t>(std::size(kMethods)); ++method)
            for (const std::int64_t cells : {0, 1})
                for (const std::int64_t threads : {1, 8}) b->Args({size, method, cells, threads});
}

BENCHMARK(BM_PieceDither)->Apply(cases)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace vardello
