// The render of an afli and an fli picture, rebuild of the FLI data from the painted picture
// included (what every render, data export and viewer call of the result object pays), on one
// thread and on all. Target: under 10 ms with all threads. Run a Release build:
// vardello-microbench --benchmark_filter=FliRender
#include <cstdint>
#include <thread>

#include <benchmark/benchmark.h>

#include "base/parallel.hpp"
#include "colour/palette.hpp"
#include "fli/picture.hpp"
#include "fli/program.hpp"

namespace vardello {
namespace {

// Areas of two colours a cell line with every colour somewhere, and a sprinkle of single
// pixels that no pair shows: the choices see long colour lists and clash cells.
IndexImage painted_picture(std::size_t w) {
    IndexImage p(w, 200);
    std::uint32_t state = 1234;
    for (std::size_t y = 0; y < p.h; ++y)
        for (std::size_t x = 0; x < p.w; ++x) {
            state = state * 1664525u + 1013904223u;
            const std::uint8_t area = static_cast<std::uint8_t>((x / 16 + y / 20) % 16);
            p.at(x, y) = (state >> 28) == 0 ? static_cast<std::uint8_t>((state >> 20) % 16)
                                             : ((x + y) % 3 == 0 ? area : static_cast<std::uint8_t>(15 - area));
        }
    return p;
}

void BM_FliRender(benchmark::State& state) {
    const auto kind = static_cast<FliKind>(state.range(0));
    const auto threads = static_cast<std::size_t>(state.range(1));
    const bool mc = kind == FliKind::multicolor_fli;
    const IndexImage picture = painted_picture(mc ? 148 : 296);
    const FliPicture object(picture, palette_table()[0].rgb, mc ? OptionalColour(0) : std::nullopt, kind);
    fli_viewer_frame_use(); // measured once per process: not part of a render
    for (auto _ : state) {
        RenderedPicture r = parallel::with_threads(threads, [&] { return object.render(picture); });
        benchmark::DoNotOptimize(r.picture.pixels.data());
    }
    state.SetLabel(std::string(mc ? "fli" : "afli") + ", " + std::to_string(threads) + (threads == 1 ? " thread" : " threads"));
}

void kinds_and_threads(benchmark::internal::Benchmark* b) {
    const auto all = static_cast<std::int64_t>(std::max(1u, std::thread::hardware_concurrency()));
    for (const std::int64_t kind : {0, 1})
        for (const std::int64_t threads : {std::int64_t{1}, all}) b->Args({kind, threads});
}

BENCHMARK(BM_FliRender)->Apply(kinds_and_threads)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace vardello
