// Resampling a large source to a working picture with each filter, and turning it by a free
// angle. Run a Release build: vardello-microbench --benchmark_filter=Resample
#include <cstdint>

#include <benchmark/benchmark.h>

#include "base/parallel.hpp"
#include "frame/geometry.hpp"
#include "frame/orient.hpp"
#include "frame/resample.hpp"

namespace vardello {
namespace {

// Whole-number values, as a composited opaque photo has, with some texture.
RgbImage test_picture(std::size_t w, std::size_t h) {
    // The unsigned state wraps at 32 bits by definition, so the texture is the same in every run
    // and on every platform. Its top four bits give a noise of 0 to 15.
    RgbImage pic(w, h);
    std::uint32_t state = 12345;
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            state = state * 1664525u + 1013904223u;
            const auto noise = static_cast<float>(state >> 28);
            // Blue makes diagonal bands that rise by 8 every 16 pixels and start again after 256:
            // at x = 100, y = 60 the sum 160 gives 80, plus noise. It peaks at 120 + 15 = 135, so
            // no channel leaves 0 to 255.
            pic.pixels[y * w + x] = {static_cast<float>((x * 255) / w), static_cast<float>((y * 255) / h),
                                     static_cast<float>(((x + y) & 0xF0) >> 1) + noise};
        }
    }
    return pic;
}

// Twelve million pixels, generated on first use and shared by the resampling benchmarks, which ask
// for them before their loops start.
const RgbImage& large_source() {
    static const RgbImage pic = test_picture(4000, 3000);
    return pic;
}

void BM_ResamplePicture(benchmark::State& state) {
    // The argument is cast directly to the filter and also indexes kFilterKeys for the label, so
    // the range of 0 to 5 registered below has to match the order of both.
    const auto filter = static_cast<Filter>(state.range(0));
    const RgbImage& source = large_source();
    FrameSettings frame;
    // Worked out once from default frame settings, so the loop times the resampling without the
    // geometry.
    const FrameWindow window = frame_geometry(source.w, source.h, 320, 200, 1, 1, 0, frame);
    const auto threads = static_cast<std::size_t>(state.range(1));
    for (auto _ : state) {
        RgbImage out = parallel::with_threads(threads, [&] {
            return resample_picture(source, window, 320, 200, filter, {0.0f, 0.0f, 0.0f});
        });
        benchmark::DoNotOptimize(out.pixels.data());
    }
    state.SetLabel(std::string(kFilterKeys[static_cast<std::size_t>(filter)]) + ", " + std::to_string(threads) +
                   (threads == 1 ? " thread" : " threads"));
}
// Filters in settings order (lanczos, box, bilinear, nearest, majority, lanczosclean), on one
// thread and on eight.
BENCHMARK(BM_ResamplePicture)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 5, 1), {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ResampleRgbGammaSpace(benchmark::State& state) {
    const auto filter = static_cast<Filter>(state.range(0));
    const RgbImage& source = large_source();
    // A fixed window, not one from frame_geometry, so a change to the framing defaults does not
    // shift these times.
    const FrameWindow window{0.0, 250.0, 4000.0, 2750.0};
    for (auto _ : state) {
        // There is no with_threads around this call, so the thread count is left at the library's
        // default and the label does not name one.
        RgbImage out = resample_rgb(source, window, 320, 200, filter, {0.0f, 0.0f, 0.0f}, false);
        benchmark::DoNotOptimize(out.pixels.data());
    }
    state.SetLabel(std::string(kFilterKeys[static_cast<std::size_t>(filter)]));
}
BENCHMARK(BM_ResampleRgbGammaSpace)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FramePictureFreeAngle(benchmark::State& state) {
    // Static, because the library may enter the function several times while it settles the
    // iteration count, and the source would be generated again each time.
    static const RgbImage source = test_picture(1000, 750);
    for (auto _ : state) {
        RgbImage out = frame_picture(source, false, false, {0.0f, 0.0f, 0.0f}, 10.0);
        benchmark::DoNotOptimize(out.pixels.data());
    }
}
BENCHMARK(BM_FramePictureFreeAngle)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace vardello
