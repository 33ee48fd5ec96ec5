// The text tool: the built-in 8 × 8 font at size 32 with 400 characters; DejaVu Sans at size 200
// with 50 characters on one line, the font loaded (the result is over the size limit, so the
// request ends refused after the whole line is drawn and cropped); DejaVu Sans's first load (the
// file read and parsed); and the font list over a tree of 1,000 font files, made afresh and then
// once made. The list benchmarks set HOME to that tree before anything makes the process's list.
// Run a Release build: vardello-microbench --benchmark_filter=Text
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>

#include "external_tool.hpp"
#include "sfnt_bytes.hpp"
#include "text/font_cache.hpp"
#include "text/font_files.hpp"
#include "text/font_list.hpp"
#include "text/render_text.hpp"

namespace vardello {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// HOME/.fonts with 1,000 hand-made font files (a name table each) in 40 folders two levels deep.
const testing::ScratchDir& font_tree() {
    static const testing::ScratchDir* tree = [] {
        auto* dir = new testing::ScratchDir;
        for (int i = 0; i < 1000; ++i) {
            const fs::path folder = dir->path() / ".fonts" / ("family" + std::to_string(i % 8)) / ("set" + std::to_string(i % 5));
            fs::create_directories(folder);
            const std::u16string name = u"Bench Font " + std::u16string(1, char16_t(u'A' + i % 26)) +
                                        std::u16string(1, char16_t(u'a' + i / 26 % 26)) + u" " +
                                        std::u16string(1, char16_t(u'0' + i % 10));
            testing::write_bytes(folder / ("font" + std::to_string(i) + ".ttf"),
                                 testing::single_font(testing::family_table(name, i % 3 == 0 ? u"Bold" : u"Regular")));
        }
        ::setenv("HOME", dir->path().c_str(), 1);
        return dir;
    }();
    return *tree;
}

void TextFontListFirst(benchmark::State& state) {
    (void)font_tree();
    const std::vector<std::string> folders = font_folders();
    std::size_t rows = 0;
    for (auto _ : state) rows = make_font_list(folders).size();
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(TextFontListFirst)->Unit(benchmark::kMillisecond);

void TextFontListNext(benchmark::State& state) {
    (void)font_tree();
    (void)font_list();
    for (auto _ : state) benchmark::DoNotOptimize(font_list().size());
}
BENCHMARK(TextFontListNext)->Unit(benchmark::kMicrosecond);

void Text8x8Size32(benchmark::State& state) {
    TextRequest request;
    request.font = "builtin:8x8";
    request.size = 32;
    for (int i = 0; i < 400; ++i) request.text += static_cast<char>(' ' + 1 + i % 94);
    for (auto _ : state) {
        const auto coverage = render_text(request);
        if (!coverage) state.SkipWithError(coverage.error().detail().c_str());
        benchmark::DoNotOptimize(coverage);
    }
}
BENCHMARK(Text8x8Size32)->Unit(benchmark::kMillisecond);

FontEntry dejavu_entry() { return {kDejaVuSans, "DejaVu Sans", kDejaVuSans, 0}; }

void TextDejaVuFirstLoad(benchmark::State& state) {
    for (auto _ : state) {
        const auto font = load_outline_font(dejavu_entry());
        if (!font) state.SkipWithError(font.error().detail().c_str());
        benchmark::DoNotOptimize(font);
    }
}
BENCHMARK(TextDejaVuFirstLoad)->Unit(benchmark::kMillisecond);

void TextDejaVuSize200(benchmark::State& state) {
    const auto font = load_outline_font(dejavu_entry());
    if (!font) {
        state.SkipWithError(font.error().detail().c_str());
        return;
    }
    TextRequest request;
    request.text = "The quick brown fox jumps over the lazy dog. 01234";
    request.size = 200;
    for (auto _ : state) benchmark::DoNotOptimize(render_outline_text(request, **font));
}
BENCHMARK(TextDejaVuSize200)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vardello
