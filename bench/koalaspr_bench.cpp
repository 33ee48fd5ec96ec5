// A bitmap-with-sprites picture of 64 sprites: its render, data and program operations, each of
// which splits the picture afresh (the program also builds and links the sprite viewer). And the
// solver of hiresspr and koalaspr on grace_hopper.jpg (Debian's python-matplotlib-data) with
// each stage's time as counters, and the placement alone with 64 automatic sprites.

#include <random>

#include <filesystem>

#include <benchmark/benchmark.h>

#include "convert/convert_picture.hpp"
#include "koalaspr/picture.hpp"
#include "koalaspr/place.hpp"
#include "koalaspr/solve.hpp"
#include "pipeline/prepared_source.hpp"
#include "settings/normalize.hpp"
#include "source/source.hpp"
#include "koalaspr_fixtures.hpp"

namespace {

using namespace vardello;

// Both pictures are built on the first call, whichever one is asked for, and live until the
// process ends. The callers fetch theirs before the timing loop, so construction is not measured
// and the returned reference stays valid. Each build seeds its own generator with 3, so the random
// picture is the same from run to run.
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

// Argument 1 selects the hiresspr picture and 0 the koalaspr one, here and in the data, program
// and solver benchmarks. The result goes straight into DoNotOptimize so that the compiler cannot
// drop the call.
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
    // No return is needed after this: an error set before the loop makes the range-for run no
    // iterations, so program() is not called on a failed plan.
    if (!picture.record().plan.ok) state.SkipWithError("the 64 sprites' plan fails");
    for (auto _ : state) benchmark::DoNotOptimize(picture.program(picture.indexes()));
}
BENCHMARK(BM_KoalaSpritesProgram)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// An absolute path where Debian's package puts the file. On a machine without it the decode fails
// and the solver benchmark is skipped with a message.
constexpr const char* kPhoto = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";

// The photograph's 320 x 200 working picture under the mode's default settings.
const Conversion* photo_conversion(Mode mode) {
    // Gives an empty optional when the decode or the conversion fails. The whole conversion runs
    // only to obtain the settings, target and palette that solve_bitmap_sprites is then timed on.
    static const auto make = [](Mode m) -> std::optional<Conversion> {
        const Result<DecodedPicture> decoded = decode_picture_file(kPhoto);
        if (!decoded) return std::nullopt;
        Settings s = settings_default();
        s.format = m;
        s.w = 320;
        s.h = 200;
        const NormalizedSettings n = normalize_settings(s);
        const PreparedSource prepared = prepare_source(*decoded, n, std::nullopt);
        Result<Conversion> c = convert_picture(n, &prepared);
        if (!c) return std::nullopt;
        return std::move(*c);
    };
    // Both modes are converted on the first call, so that call pays for two full solves. The
    // library may enter a benchmark function several times while it settles the iteration count,
    // and the statics keep the work from being repeated.
    static const std::optional<Conversion> hires = make(Mode::hiresspr);
    static const std::optional<Conversion> koala = make(Mode::koalaspr);
    const std::optional<Conversion>& c = mode == Mode::hiresspr ? hires : koala;
    return c ? &*c : nullptr;
}

void BM_SolveBitmapSprites(benchmark::State& state) {
    const Mode mode = state.range(0) != 0 ? Mode::hiresspr : Mode::koalaspr;
    state.SetLabel(state.range(0) != 0 ? "hiresspr" : "koalaspr");
    const Conversion* c = photo_conversion(mode);
    // The return matters here, unlike a skip ahead of a loop alone, because the counters below are
    // worked out after the loop and have no meaning without a picture.
    if (c == nullptr) {
        state.SkipWithError("grace_hopper.jpg (python-matplotlib-data) is missing");
        return;
    }
    // trace receives the figures of a solve, and sum adds up its five times run by run.
    BitmapSpritesTrace trace;
    BitmapSpritesTrace sum;
    std::size_t runs = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(solve_bitmap_sprites(c->settings, c->target, c->palette, 0xFFFF, &trace));
        sum.first_bitmap_ms += trace.first_bitmap_ms;
        sum.placement_ms += trace.placement_ms;
        sum.layers_ms += trace.layers_ms;
        sum.error_maps_ms += trace.error_maps_ms;
        sum.timing_ms += trace.timing_ms;
        ++runs;
    }
    // At least 1, so that the means do not divide by zero when no run took place. Three runs with
    // placement times of 4, 5 and 6 ms sum to 15 and report 5.
    const double n = static_cast<double>(std::max<std::size_t>(runs, 1));
    state.counters["first_bitmap_ms"] = sum.first_bitmap_ms / n;
    state.counters["placement_ms"] = sum.placement_ms / n;
    state.counters["layers_ms"] = sum.layers_ms / n;
    // A count, not a time: it is read from trace after the last solve and not averaged, as is the
    // number of placed sprites below.
    state.counters["layer_solves"] = static_cast<double>(trace.layer_solves);
    state.counters["error_maps_ms"] = sum.error_maps_ms / n;
    state.counters["timing_ms"] = sum.timing_ms / n;
    state.counters["sprites"] = static_cast<double>(trace.placed);
}
BENCHMARK(BM_SolveBitmapSprites)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Placement with 64 automatic sprites over seeded random gains, the real raster plan checking.
void BM_PlaceSprites(benchmark::State& state) {
    // The gains are drawn once, before the loop, so every iteration places over the same tables.
    // One generator fills the hires table and then the multicolor one, so swapping the two loops
    // would change the values in both.
    GainTables gains;
    std::mt19937 random(5);
    std::uniform_real_distribution<float> gain(0.0f, 2.0f);
    for (auto& row : gains.hires)
        for (float& g : row) g = gain(random);
    for (auto& row : gains.multicolor)
        for (float& g : row) g = gain(random);
    SpriteOptions options;
    options.auto_ = 64;
    const RasterCheck check = raster_plan_check();
    std::size_t placed = 0;
    for (auto _ : state) {
        const Placement p = place_sprites(options, gains, 0xFFFF, {10, 13}, check);
        // Kept from the last iteration for the counter, which shows how many of the 64 requested
        // sprites found a place.
        placed = p.sprites.size();
        benchmark::DoNotOptimize(p);
    }
    state.counters["sprites"] = static_cast<double>(placed);
}
BENCHMARK(BM_PlaceSprites)->Unit(benchmark::kMillisecond);

} // namespace
