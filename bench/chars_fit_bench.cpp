// The charset fitting alone: a noise picture of 1,000 cells, every cell a glyph of its own, fitted
// to budgets of 255 and 0 glyphs, with every worker thread and with one (the second argument).

#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <tbb/info.h>

#include "base/parallel.hpp"
#include "chars/fit.hpp"
#include "colour/palette.hpp"

namespace {

using namespace vardello;

std::vector<CellGlyph> noise_cells(CharsKind kind) {
    std::mt19937_64 random(1000);
    std::vector<CellGlyph> cells(1000);
    for (CellGlyph& c : cells) {
        c.bits = random();
        c.colour = static_cast<std::uint8_t>(1 + random() % 7);
        if (kind == CharsKind::ecm) c.bg = static_cast<std::uint8_t>(random() % 4);
    }
    return cells;
}

void BM_CharsFit(benchmark::State& state) {
    const CharsKind kind = static_cast<CharsKind>(state.range(2));
    const CharsStyle style{false, kind, {0, 11, 12, 15}};
    const std::array<Lab, 16> lab = palette_to_lab(palette_table()[0].rgb);
    const std::vector<CellGlyph> cells = noise_cells(kind);
    const auto budget = static_cast<std::size_t>(state.range(0));
    const std::size_t threads = state.range(1) == 0 ? static_cast<std::size_t>(tbb::info::default_concurrency()) : 1;
    parallel::with_threads(threads, [&] {
        for (auto _ : state) benchmark::DoNotOptimize(chars_fit_glyphs(style, lab, cells, budget));
    });
}

BENCHMARK(BM_CharsFit)
    ->ArgNames({"budget", "one_thread", "kind"})
    ->ArgsProduct({{255, 0}, {0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

} // namespace
