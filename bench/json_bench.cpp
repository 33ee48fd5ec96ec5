// Hostile JSON: an unterminated 50 MB string at depth 1 and inside 127 nested arrays should fail
// in about the same time (the failure is located once, not at every level), and a 200 MB string
// where a settings member wants a number should make a short message.

#include <string>

#include <benchmark/benchmark.h>

#include "json/record.hpp"
#include "json/value.hpp"
#include "settings/settings.hpp"
#include "settings/settings_json.hpp"

namespace {

using namespace vardello;

void BM_UnterminatedStringAtDepth(benchmark::State& state) {
    const auto depth = static_cast<std::size_t>(state.range(0));
    const std::string text = std::string(depth, '[') + "\"" + std::string(50u << 20, 'a');
    for (auto _ : state) {
        auto r = json::parse_json(text);
        benchmark::DoNotOptimize(r);
    }
    state.SetLabel("50 MB string in " + std::to_string(depth) + (depth == 1 ? " array" : " arrays"));
}
BENCHMARK(BM_UnterminatedStringAtDepth)->Arg(1)->Arg(127)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnterminatedStringInSettingsAtDepth(benchmark::State& state) {
    const auto depth = static_cast<std::size_t>(state.range(0));
    const std::string text = "{\"x\": " + std::string(depth, '[') + "\"" + std::string(50u << 20, 'a');
    for (auto _ : state) {
        auto r = json::from_json_text<Settings>(text);
        benchmark::DoNotOptimize(r);
    }
    state.SetLabel("50 MB string in " + std::to_string(depth) + (depth == 1 ? " array" : " arrays"));
}
BENCHMARK(BM_UnterminatedStringInSettingsAtDepth)->Arg(1)->Arg(126)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HugeStringInASettingsMember(benchmark::State& state) {
    const std::string text = "{\"w\": \"" + std::string(200u << 20, 'a') + "\"}";
    std::size_t length = 0;
    for (auto _ : state) {
        auto r = json::from_json_text<Settings>(text);
        length = r ? 0 : engine_error_display(r.error()).size();
        benchmark::DoNotOptimize(length);
    }
    state.counters["message_bytes"] = static_cast<double>(length);
}
BENCHMARK(BM_HugeStringInASettingsMember)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
