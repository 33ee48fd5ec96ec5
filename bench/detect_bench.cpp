// Picture detection on the largest picture it takes (4032 x 2496): the worst case passes the
// census and the palette, is found at scale 8 inside the 504 x 312 frame, and then fails every
// grid reading; the other stops at its 17th colour.

#include <benchmark/benchmark.h>

#include "colour/palette.hpp"
#include "detect/detect.hpp"

namespace {

using namespace vardello;

constexpr std::uint32_t kWidth = 4032;
constexpr std::uint32_t kHeight = 2496;

DecodedPicture picture_of(auto colour_at) {
    DecodedPicture picture;
    picture.width = kWidth;
    picture.height = kHeight;
    picture.pixels.resize(std::size_t{kWidth} * kHeight * 4);
    for (std::size_t y = 0; y < kHeight; ++y)
        for (std::size_t x = 0; x < kWidth; ++x) {
            const std::array<std::uint8_t, 3> c = colour_at(x, y);
            auto* p = &picture.pixels[(y * kWidth + x) * 4];
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[2];
            p[3] = 255;
        }
    return picture;
}

void BM_DetectWorstCase(benchmark::State& state) {
    const auto& colodore = palette_table()[0].rgb;
    // 504 x 312 at scale 8: a light blue border around 320 x 200 of wide pixels whose every
    // 8-pixel cell holds five colours, which no reading accepts.
    const auto picture = picture_of([&](std::size_t x, std::size_t y) {
        const std::size_t sx = x / 8, sy = y / 8;
        if (sx < 92 || sx >= 412 || sy < 56 || sy >= 256) return colodore[14];
        const std::size_t cx = (sx - 92) / 2;
        return colodore[(cx % 5 + sy % 3) % 14];
    });
    if (detect_picture(picture)) state.SkipWithError("the worst case was detected");
    for (auto _ : state) {
        auto found = detect_picture(picture);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_DetectWorstCase)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DetectStopsAtSeventeenthColour(benchmark::State& state) {
    const auto picture = picture_of([](std::size_t x, std::size_t y) {
        const auto v = static_cast<std::uint8_t>(y == 0 && x < 17 ? x * 15 : 0);
        return std::array<std::uint8_t, 3>{v, v, v};
    });
    for (auto _ : state) {
        auto found = detect_picture(picture);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_DetectStopsAtSeventeenthColour)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
