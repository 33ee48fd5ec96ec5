// The CRT signal: one whole request's frame build, signal, decoding and payload for a 6569 frame
// and for the 6567R8's two composite frames (comb, I/Q), on one thread and on all. The counters
// "designs" and "buffers" are the filter designs made and pass buffers allocated per call once
// warm: both must stay 0. Run a Release build: vardello-microbench --benchmark_filter=Crt
#include <cstdint>
#include <thread>

#include <benchmark/benchmark.h>

#include "crt/decoder.hpp"
#include "crt/driver.hpp"
#include "crt/filters.hpp"
#include "crt/vic_frame.hpp"
#include "colour/palette.hpp"
#include "base/parallel.hpp"

namespace vardello {
namespace {

using namespace crt;

// A 160 × 200 koala-shaped picture with every colour, fine detail and wide areas.
IndexImage koala_picture() {
    IndexImage p(160, 200);
    std::uint32_t state = 2024;
    for (std::size_t y = 0; y < p.h; ++y) {
        for (std::size_t x = 0; x < p.w; ++x) {
            state = state * 1664525u + 1013904223u;
            const std::uint32_t area = static_cast<std::uint32_t>((x / 20 + y / 25) % 16);
            p.at(x, y) = static_cast<std::uint8_t>((state >> 29) == 0 ? (state >> 24) % 16 : area);
        }
    }
    return p;
}

void BM_CrtSignal(benchmark::State& state) {
    const auto chip = static_cast<VicChip>(state.range(0));
    const auto threads = static_cast<std::size_t>(state.range(1));
    SignalOptions options;
    if (chip == VicChip::mos6567r8) {
        options.decoder = SignalDecoder::comb;
        options.chroma = SignalChroma::iq;
    }
    const IndexImage picture = koala_picture();
    const Rgb16& palette = palette_table()[0].rgb;
    const auto call = [&] {
        return parallel::with_threads(threads, [&] {
            VicFrame frame = vic_frame_new(chip, 6);
            const Placement placed = place_picture(frame, picture, 2, 1);
            return simulate_signal(frame, palette, options, placed);
        });
    };
    call(); // warm: designs cached, pass buffers pooled
    const std::uint64_t designs = fir_designs_made();
    const std::uint64_t buffers = pass_buffers_allocated();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const CrtSignal signal = call();
        bytes = signal.bytes.size();
        benchmark::DoNotOptimize(signal.bytes.data());
    }
    state.counters["designs"] = static_cast<double>(fir_designs_made() - designs);
    state.counters["buffers"] = static_cast<double>(pass_buffers_allocated() - buffers);
    state.counters["payload_bytes"] = static_cast<double>(bytes);
    state.SetLabel(std::string(chip == VicChip::mos6569 ? "6569 composite" : "6567R8 composite comb iq, 2 frames") +
                   ", " + std::to_string(threads) + (threads == 1 ? " thread" : " threads"));
}

void chips_and_threads(benchmark::internal::Benchmark* b) {
    const auto all = static_cast<std::int64_t>(std::max(1u, std::thread::hardware_concurrency()));
    for (const VicChip chip : {VicChip::mos6569, VicChip::mos6567r8})
        for (const std::int64_t threads : {std::int64_t{1}, all}) b->Args({static_cast<std::int64_t>(chip), threads});
}

BENCHMARK(BM_CrtSignal)->Apply(chips_and_threads)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace vardello
