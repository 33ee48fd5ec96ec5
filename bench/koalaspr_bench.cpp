// A bitmap-with-sprites picture of 64 sprites: its render, data and program operations, each of
// which splits the picture afresh (the program also builds and links the sprite viewer).

#include <random>

#include <benchmark/benchmark.h>

#include "koalaspr/picture.hpp"
#include "koalaspr_fixtures.hpp"

namespace {

using namespace vardello;

const KoalaSpritesPicture& bench_picture(bool hires) {
    static const auto make = [](bool h) {
        std::mt19937 random(3);
        return KoalaSpritesPicture(
            testing::sprites_record(h, testing::random_picture(random), testing::sixty_four_sprites(), {10, 13}, 6));
    };
    static const KoalaSpritesPicture hires_picture = make(true);
    static const KoalaSpritesPicture koala_picture = make(false);
    return hires ? hires_picture : koala_picture;
}

void BM_KoalaSpritesRender(benchmark::State& state) {
    const KoalaSpritesPicture& picture = bench_picture(state.range(0) != 0);
    state.SetLabel(state.range(0) != 0 ? "hiresspr" : "koalaspr");
    for (auto _ : state) benchmark::DoNotOptimize(picture.render(picture.indexes()));
}
BENCHMARK(BM_KoalaSpritesRender)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_KoalaSpritesData(benchmark::State& state) {
    const KoalaSpritesPicture& picture = bench_picture(state.range(0) != 0);
    state.SetLabel(state.range(0) != 0 ? "hiresspr" : "koalaspr");
    for (auto _ : state) benchmark::DoNotOptimize(picture.data(picture.indexes()));
}
BENCHMARK(BM_KoalaSpritesData)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_KoalaSpritesProgram(benchmark::State& state) {
    const KoalaSpritesPicture& picture = bench_picture(state.range(0) != 0);
    state.SetLabel(state.range(0) != 0 ? "hiresspr" : "koalaspr");
    if (!picture.record().plan.ok) state.SkipWithError("the 64 sprites' plan fails");
    for (auto _ : state) benchmark::DoNotOptimize(picture.program(picture.indexes()));
}
BENCHMARK(BM_KoalaSpritesProgram)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace
