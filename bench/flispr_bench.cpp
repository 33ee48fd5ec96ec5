// The render of a hiresfli and a koalafli picture, the split into FLI layer and sprite bands
// included (what every render, data export and viewer call of the result object pays), on one
// thread and on all. Targets with all threads: hiresfli under 15 ms, koalafli under 30 ms. Run a
// Release build: vardello-microbench --benchmark_filter=FliSpritesRender
#include <cstdint>
#include <thread>

#include <benchmark/benchmark.h>

#include "base/parallel.hpp"
#include "colour/palette.hpp"
#include "flispr/picture.hpp"
#include "flispr/program.hpp"

namespace vardello {
namespace {

// Areas of two colours with every colour somewhere, runs that fill whole half-cells, and a
// sprinkle of single pixels that neither layer shows.
IndexImage painted_picture(std::size_t w) {
    IndexImage p(w, 200);
    std::uint32_t state = 4321;
    for (std::size_t y = 0; y < p.h; ++y)
        for (std::size_t x = 0; x < p.w; ++x) {
            state = state * 1664525u + 1013904223u;
            const std::uint8_t area = static_cast<std::uint8_t>((x / 16 + y / 20) % 16);
            p.at(x, y) = (state >> 28) == 0 ? static_cast<std::uint8_t>((state >> 20) % 16)
                                             : ((x / 2 + y / 2) % 3 == 0 ? area : static_cast<std::uint8_t>(15 - area));
        }
    return p;
}

void BM_FliSpritesRender(benchmark::State& state) {
    const auto kind = static_cast<FliSpritesKind>(state.range(0));
    const auto threads = static_cast<std::size_t>(state.range(1));
    const bool koala = kind == FliSpritesKind::koala;
    const IndexImage picture = painted_picture(koala ? 160 : 320);
    std::array<ColourIndex, kSpriteBandCount> owns{};
    for (std::size_t e = 0; e < owns.size(); ++e) owns[e] = static_cast<ColourIndex>((e * 7) % 16);
    const FliSpritesPicture object(picture, palette_table()[0].rgb, owns, koala ? OptionalColour(0) : std::nullopt,
                                   {1, 11}, kind);
    fli_sprites_frame_use(); // measured once per process: not part of a render
    for (auto _ : state) {
        RenderedPicture r = parallel::with_threads(threads, [&] { return object.render(picture); });
        benchmark::DoNotOptimize(r.picture.pixels.data());
    }
    state.SetLabel(std::string(koala ? "koalafli" : "hiresfli") + ", " + std::to_string(threads) +
                   (threads == 1 ? " thread" : " threads"));
}

void kinds_and_threads(benchmark::internal::Benchmark* b) {
    const auto all = static_cast<std::int64_t>(std::max(1u, std::thread::hardware_concurrency()));
    for (const std::int64_t kind : {0, 1})
        for (const std::int64_t threads : {std::int64_t{1}, all}) b->Args({kind, threads});
}

BENCHMARK(BM_FliSpritesRender)->Apply(kinds_and_threads)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace vardello
