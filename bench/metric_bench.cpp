// The perceptual metric on a full 320 x 200 picture: the full score, the incremental model's
// trial and commit, and the one-time threshold map generation.

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "colour/lab.hpp"
#include "colour/metric.hpp"
#include "colour/palette.hpp"
#include "optimize/model.hpp"
#include "quantize/blue_noise.hpp"

namespace vardello {
namespace {

// Red rises from left to right and blue from top to bottom, both in whole steps because the
// division is on integers: at width 320 the last column has 319 * 255 / 320 = 254. Green swings
// between 28 and 228 along the diagonals.
RgbImage bench_source(std::size_t w, std::size_t h) {
    RgbImage p(w, h);
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            p.at(x, y) = {float(x * 255 / w), float(128.0 + 100.0 * std::sin(double(x + y) / 9.0)),
                          float(y * 255 / h)};
        }
    }
    return p;
}

// Noise that has nothing to do with the source picture, so errors are large nearly everywhere. The
// fixed seed repeats the same picture in every run, and 16 divides the generator's range evenly,
// so no index is favoured.
IndexImage bench_indexes(std::size_t w, std::size_t h) {
    std::mt19937 rng(1);
    IndexImage out(w, h);
    for (auto& p : out.pixels) p = static_cast<std::uint8_t>(rng() % 16);
    return out;
}

// Args: picture width, cell width, scale_x (height 200, cells 8 high, scale_y 1).
void PaletteError(benchmark::State& state) {
    const std::size_t w = static_cast<std::size_t>(state.range(0));
    // The two cases cover the same shown width: 320 pixels at scale 1, and 160 at scale 2.
    const auto sx = static_cast<std::uint32_t>(state.range(2));
    const RgbImage source = bench_source(w, 200);
    const IndexImage indexes = bench_indexes(w, 200);
    const Rgb16& palette = palette_table()[0].rgb;
    for (auto _ : state) benchmark::DoNotOptimize(palette_error(source, indexes, palette, sx, 1));
}
BENCHMARK(PaletteError)->Args({320, 8, 1})->Args({160, 4, 2})->Unit(benchmark::kMillisecond);

// Times the building of the model from nothing, the cost that the other model benchmarks keep
// outside their loops.
void BuildMetricModel(benchmark::State& state) {
    const RgbImage source = bench_source(320, 200);
    const IndexImage indexes = bench_indexes(320, 200);
    const Rgb16& palette = palette_table()[0].rgb;
    for (auto _ : state) benchmark::DoNotOptimize(build_metric_model(source, indexes, palette, 1, 1));
}
BENCHMARK(BuildMetricModel)->Unit(benchmark::kMillisecond);

// The model is built once, and each iteration then hands it the whole index picture it was built
// from. The work shows up in the model itself, so its pixel_error data, not a return value, is
// what DoNotOptimize is given.
void ModelReplacePicture(benchmark::State& state) {
    const RgbImage source = bench_source(320, 200);
    const IndexImage indexes = bench_indexes(320, 200);
    MetricModel model = build_metric_model(source, indexes, palette_table()[0].rgb, 1, 1);
    for (auto _ : state) {
        metric_model_error(model, indexes);
        benchmark::DoNotOptimize(model.pixel_error.data());
    }
}
BENCHMARK(ModelReplacePicture)->Unit(benchmark::kMillisecond);

// One trial: a random cell of the picture recoloured; with commit the change is kept.
void ModelCellChange(benchmark::State& state, bool commit) {
    const std::size_t w = static_cast<std::size_t>(state.range(0));
    const std::size_t cw = static_cast<std::size_t>(state.range(1));
    const auto sx = static_cast<std::uint32_t>(state.range(2));
    const std::size_t ch = 8;
    const RgbImage source = bench_source(w, 200);
    IndexImage picture = bench_indexes(w, 200);
    // The model and the picture start in agreement and have to stay so, since the old colours of
    // each trial are read from the picture and not from the model.
    MetricModel model = build_metric_model(source, picture, palette_table()[0].rgb, sx, 1);
    std::mt19937 rng(2);
    std::vector<std::uint8_t> old_colours(cw * ch), new_colours(cw * ch);
    for (auto _ : state) {
        // The operators apply from left to right: a draw of 83 at width 320 gives 83 % 40 = 3,
        // times 8 is x = 24. The largest results are x = 312 and y = 192, so the cell always lies
        // inside the picture and starts on a cell border.
        const std::size_t x = rng() % (w / cw) * cw;
        const std::size_t y = rng() % (200 / ch) * ch;
        for (std::size_t r = 0; r < ch; ++r) {
            for (std::size_t c = 0; c < cw; ++c) {
                old_colours[r * cw + c] = picture.at(x + c, y + r);
                // Each pixel is drawn on its own, so about one in sixteen keeps its colour. These
                // draws and the reading of the old colours are included in the measured time.
                new_colours[r * cw + c] = static_cast<std::uint8_t>(rng() % 16);
            }
        }
        // The result may be empty, so it is tested before it is dereferenced for the commit.
        auto change = metric_cell_change_delta(model, x, y, cw, ch, old_colours, new_colours);
        if (commit && change) {
            metric_commit_cell_change(model, *change);
            // The picture has to follow the commit: otherwise the next trial on this cell would
            // pass old colours that the model no longer holds. Without a commit neither changes,
            // and every trial is measured against the starting state.
            for (std::size_t r = 0; r < ch; ++r) {
                for (std::size_t c = 0; c < cw; ++c) picture.at(x + c, y + r) = new_colours[r * cw + c];
            }
        }
        benchmark::DoNotOptimize(change);
    }
}
// The captured bool picks the variant, and the name before it appears in the report. The time of
// the commit alone is roughly the difference between the two variants, as both draw their cells
// and colours from the same seed.
BENCHMARK_CAPTURE(ModelCellChange, delta, false)->Args({320, 8, 1})->Args({160, 4, 2})->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ModelCellChange, delta_and_commit, true)->Args({320, 8, 1})->Args({160, 4, 2})->Unit(benchmark::kMicrosecond);

// The source is generated once, outside the loop, so only the conversion is timed.
void PictureToLab(benchmark::State& state) {
    const RgbImage source = bench_source(320, 200);
    for (auto _ : state) benchmark::DoNotOptimize(picture_to_lab(source));
}
BENCHMARK(PictureToLab)->Unit(benchmark::kMicrosecond);

// What first use of a generated map costs (the process-wide copy is built once).
void BlueNoiseGeneration(benchmark::State& state) {
    const auto aspect = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(blue_noise_order(aspect));
}
BENCHMARK(BlueNoiseGeneration)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void WideOrderGeneration(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(void_fill_order(8, 8, 2.0f, 1.5f));
}
BENCHMARK(WideOrderGeneration)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vardello
