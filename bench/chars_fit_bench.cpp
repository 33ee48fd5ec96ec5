// The charset fitting alone: a noise picture of 1,000 cells, every cell a glyph of its own, fitted
// to budgets of 255 and 0 glyphs, with every worker thread and with one (the second argument).

#include <time.h>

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

double process_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

void BM_CharsFit(benchmark::State& state) {
    const CharsKind kind = static_cast<CharsKind>(state.range(2));
    const CharsStyle style{false, kind, {0, 11, 12, 15}};
    const std::array<Lab, 16> lab = palette_to_lab(palette_table()[0].rgb);
    const std::vector<CellGlyph> cells = noise_cells(kind);
    const auto budget = static_cast<std::size_t>(state.range(0));
    const std::size_t threads = state.range(1) == 0 ? static_cast<std::size_t>(tbb::info::default_concurrency()) : 1;
    // The benchmark's own CPU time is the main thread's; every thread's is the process's.
    const double cpu_start = process_cpu_ms();
    parallel::with_threads(threads, [&] {
        for (auto _ : state) benchmark::DoNotOptimize(chars_fit_glyphs(style, lab, cells, budget));
    });
    state.counters["all_threads_cpu_ms"] =
        benchmark::Counter((process_cpu_ms() - cpu_start) / static_cast<double>(state.iterations()));
}

BENCHMARK(BM_CharsFit)
    ->ArgNames({"budget", "one_thread", "kind"})
    ->ArgsProduct({{255, 0}, {0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

} // namespace
