// The command layer's hottest replies through the channel: "state" on a 320 × 200 hires document
// with a source picture and a presets file of 100 presets, as the front end asks for it after
// every change; "render" of a koala conversion already cached; "source_preview" of a 4000 × 3000
// photograph shrunk to 1600 × 1200, with the process's peak memory; "autosave" of unsaved work,
// fsyncs included. And opening photographs: the settings a new 24-megapixel picture gets (one
// thread), and "open_file" of a 4000 × 3000 JPEG end to end beside its decoding alone (the
// photographs are grace_hopper.jpg enlarged by ImageMagick). The element commands and the charset
// edits through the channel on cached conversions: "ks_check" among pins and "bitmap_only" on the
// photograph as Multicolor + sprites, "ecm_snap" of one cell and of all on a 320 × 200 charset
// logo whose 1,000 cells are all single-use, "sheet_roles" of a 96 × 189 sprite sheet, and
// "charset_set" and "charset_merge" with their snapshot on a logo of DejaVu Sans Bold text. And
// "paint" of 1,000 changed pixels with its snapshot, with what each such step adds to the history
// (the history's own estimate and malloc's bytes in use, over 100 steps).
// A 100 MB text where a path, a command name, an export target or a selection name belongs: the
// time and peak of its short error. "dither_piece" at its bounds: the costliest request of each
// road and cell shape it accepts, the run ending with the worst one's time (under 2 s on 8 idle
// cores: run it on a quiet machine), and what the cost's weights rest on, on one core.
// Run: vardello-api-bench (Google Benchmark options apply); the bounds alone:
// vardello-api-bench --benchmark_filter=DitherPiece

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

#include "api/dispatch/command_boundary.hpp"
#include "api/files/new_picture_settings.hpp"
#include "base/parallel.hpp"
#include "colour/palette.hpp"
#include "piece/piece_dither.hpp"
#include "base/user_file.hpp"
#include "document/document.hpp"
#include "document/history.hpp"
#include "document/layers.hpp"
#include "logo/glyphs.hpp"
#include "presets/preset.hpp"
#include "settings/normalize.hpp"
#include "source/source.hpp"

namespace {

using namespace vardello;

// 100 presets over every group, cut out of settings that differ a little each.
std::string hundred_presets() {
    const std::vector<std::vector<PresetGroup>> group_sets = {
        {PresetGroup::adjust}, {PresetGroup::dither, PresetGroup::colors}, {PresetGroup::framing},
        {PresetGroup::format, PresetGroup::colors}, {PresetGroup::adjust, PresetGroup::dither, PresetGroup::colors,
                                                     PresetGroup::framing, PresetGroup::format}};
    Presets presets;
    for (int i = 0; i < 100; ++i) {
        Settings settings = settings_default();
        settings.tone.gamma = 1.0f + 0.01f * static_cast<float>(i);
        settings.dither.strength = 0.5f + 0.005f * static_cast<float>(i);
        presets.presets.push_back(preset_from_settings("Preset " + std::to_string(i), settings,
                                                       group_sets[static_cast<std::size_t>(i) % group_sets.size()]));
    }
    presets.for_new = "Preset 7";
    return presets_text(presets);
}

// A temporary data folder, removed with everything in it.
struct BenchFolder {
    std::string path;
    BenchFolder() {
        char pattern[] = "/tmp/vardello-api-bench-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~BenchFolder() { std::filesystem::remove_all(path); }
};

// The request through the channel, timed; the size of its reply frame as a counter.
void time_request(benchmark::State& state, api::App& app, const std::vector<RequestHeader>& headers) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::vector<std::uint8_t> frame = handle_request(app, headers, {});
        bytes = frame.size();
        benchmark::DoNotOptimize(frame.data());
    }
    state.counters["frame_bytes"] = static_cast<double>(bytes);
}

void StateOf320x200WithHundredPresets(benchmark::State& state) {
    const BenchFolder scratch;
    const std::string& folder = scratch.path;
    std::ofstream(folder + "/presets.json") << hundred_presets();

    api::App app(folder);
    {
        auto document = app.lock_document();
        *document = document_new(Mode::hires);
        auto picture = std::make_shared<DecodedPicture>();
        picture->width = 640;
        picture->height = 400;
        picture->pixels.assign(640 * 400 * 4, 255);
        document->source = SourcePicture{"photo.png", "/pictures/photo.png", picture};
        document->edits.pixels[100] = 3;
    }
    const std::vector<RequestHeader> headers = {{"x-cmd", "state"}};
    time_request(state, app, headers);
}
BENCHMARK(StateOf320x200WithHundredPresets)->Unit(benchmark::kMillisecond);

// An opaque w × h picture of smooth gradients, as a photograph's decoded pixels.
std::shared_ptr<DecodedPicture> gradient_picture(std::uint32_t w, std::uint32_t h) {
    auto picture = std::make_shared<DecodedPicture>();
    picture->width = w;
    picture->height = h;
    picture->pixels.resize(std::size_t{w} * h * 4);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            std::uint8_t* p = &picture->pixels[(y * w + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 255 / w);
            p[1] = static_cast<std::uint8_t>(y * 255 / h);
            p[2] = static_cast<std::uint8_t>((x + y) % 256);
            p[3] = 255;
        }
    return picture;
}

double peak_rss_mib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void RenderOfCachedKoala(benchmark::State& state) {
    const BenchFolder scratch;
    const std::string& folder = scratch.path;
    api::App app(folder);
    app.lock_document()->source = SourcePicture{"photo.png", std::nullopt, gradient_picture(320, 200)};
    const std::vector<RequestHeader> headers = {{"x-cmd", "render"}};
    handle_request(app, headers, {}); // converts and caches
    time_request(state, app, headers);
}
BENCHMARK(RenderOfCachedKoala)->Unit(benchmark::kMillisecond);

void SourcePreviewOf4000x3000(benchmark::State& state) {
    const BenchFolder scratch;
    const std::string& folder = scratch.path;
    api::App app(folder);
    app.lock_document()->source = SourcePicture{"photo.jpg", std::nullopt, gradient_picture(4000, 3000)};
    const std::vector<RequestHeader> headers = {{"x-cmd", "source_preview"}};
    time_request(state, app, headers);
    state.counters["peak_rss_mib"] = peak_rss_mib();
}
BENCHMARK(SourcePreviewOf4000x3000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A caller's 100 MB text as a path ("open_file"), a command name, an export target and a selection
// name ("load_selection"): each is answered with a short error at once (the request's own headers
// are the 100 MB the peak holds). Run one at a time for its peak (--benchmark_filter).
void HundredMegabyteText(benchmark::State& state) {
    const BenchFolder scratch;
    api::App app(scratch.path);
    const std::vector<RequestHeader> koala = {{"x-cmd", "new"}, {"x-args", "%7B%22format%22%3A%22koala%22%7D"}};
    handle_request(app, koala, {});
    const std::string text(100'000'000, 'a');
    std::vector<RequestHeader> headers;
    switch (state.range(0)) {
    case 0: headers = {{"x-cmd", "open_file"}, {"x-args", "%7B%22path%22%3A%22" + text + "%22%7D"}}; break;
    case 1: headers = {{"x-cmd", text}, {"x-args", "%7B%7D"}}; break;
    case 2: headers = {{"x-cmd", "export"}, {"x-args", "%7B%22target%22%3A%22" + text + "%22%7D"}}; break;
    default: headers = {{"x-cmd", "load_selection"}, {"x-args", "%7B%22name%22%3A%22" + text + "%22%7D"}}; break;
    }
    time_request(state, app, headers);
    state.counters["peak_rss_mib"] = peak_rss_mib();
}
BENCHMARK(HundredMegabyteText)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

// "autosave" of a 320 × 200 document with 10,000 scattered hand edits and a sketch: the
// project text and the atomic write with its two fsyncs, every 30 s while the user works.
void AutosaveOf320x200WithTenThousandEdits(benchmark::State& state) {
    const BenchFolder scratch;
    const std::string& folder = scratch.path;
    api::App app(folder);
    {
        auto document = app.lock_document();
        *document = document_new(Mode::hires);
        const std::uint32_t pixels = static_cast<std::uint32_t>(document->edits.pixels.size());
        std::vector<PaintPixel> edits;
        for (std::uint32_t i = 0; i < 10'000; ++i)
            edits.push_back({static_cast<std::uint32_t>((std::uint64_t{i} * 7919u) % pixels), static_cast<std::uint8_t>(i % 16)});
        document_apply_edits(*document, "Paint", edits);
        std::vector<SketchPixel> sketch;
        for (std::uint32_t i = 0; i < 4'000; ++i)
            sketch.push_back({(i * 37u) % pixels, Rgba{static_cast<std::uint8_t>(i), 80, 160, 255}});
        document_paint_sketch(*document, "Sketch", sketch);
    }
    const std::vector<RequestHeader> headers = {{"x-cmd", "autosave"}};
    for (auto _ : state) {
        const std::vector<std::uint8_t> frame = handle_request(app, headers, {});
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(AutosaveOf320x200WithTenThousandEdits)->Unit(benchmark::kMillisecond);

constexpr const char* kPhotograph = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";

// The photograph enlarged to w × h as a JPEG in the folder; empty when ImageMagick or the
// picture (Debian's python-matplotlib-data) is missing.
std::string enlarged_photograph(const std::string& folder, int w, int h) {
    const std::string out = folder + "/photo.jpg";
    const std::string command = "convert " + std::string(kPhotograph) + " -resize " + std::to_string(w) + "x" +
                                std::to_string(h) + "! -quality 90 " + out + " 2>/dev/null";
    return std::system(command.c_str()) == 0 ? out : std::string();
}

void NewPictureSettingsOf24Megapixels(benchmark::State& state) {
    BenchFolder folder;
    const std::string file = enlarged_photograph(folder.path, 6000, 4000);
    if (file.empty()) return state.SkipWithError("needs ImageMagick and grace_hopper.jpg");
    const auto picture = decode_picture(*read_user_file(file));
    if (!picture) return state.SkipWithError("the photograph didn't decode");
    Settings koala = settings_default();
    koala.frame.aspect = Aspect::pal;
    koala = normalize_settings(koala).get();
    parallel::with_threads(1, [&] {
        for (auto _ : state) {
            api::NewPictureChoice choice = api::new_picture_settings(koala, std::nullopt, *picture);
            benchmark::DoNotOptimize(choice.settings.frame.mode);
        }
    });
    state.counters["megapixels"] = 24.0;
}
BENCHMARK(NewPictureSettingsOf24Megapixels)->Unit(benchmark::kMillisecond);

void DecodeJpeg4000x3000(benchmark::State& state) {
    BenchFolder folder;
    const std::string file = enlarged_photograph(folder.path, 4000, 3000);
    if (file.empty()) return state.SkipWithError("needs ImageMagick and grace_hopper.jpg");
    const std::vector<std::uint8_t> bytes = *read_user_file(file);
    for (auto _ : state) {
        auto picture = decode_picture(bytes);
        benchmark::DoNotOptimize(picture->pixels.data());
    }
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(DecodeJpeg4000x3000)->Unit(benchmark::kMillisecond);

// "open_file" through the channel: reading, decoding, the new picture's settings, the document
// and the state snapshot.
void OpenFileJpeg4000x3000(benchmark::State& state) {
    BenchFolder folder;
    const std::string file = enlarged_photograph(folder.path, 4000, 3000);
    if (file.empty()) return state.SkipWithError("needs ImageMagick and grace_hopper.jpg");
    api::App app(folder.path);
    std::string args = "%7B%22path%22%3A%22";
    for (const char c : file) args += c == '/' ? std::string("%2F") : std::string(1, c);
    args += "%22%7D";
    const std::vector<RequestHeader> headers = {{"x-cmd", "open_file"}, {"x-args", args}};
    for (auto _ : state) {
        const std::vector<std::uint8_t> frame = handle_request(app, headers, {});
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(OpenFileJpeg4000x3000)->Unit(benchmark::kMillisecond);

// The request's headers with the arguments encoded as the front end encodes them.
std::vector<RequestHeader> request(const std::string& cmd, const std::string& args_json) {
    return {{"x-cmd", cmd}, {"x-args", api::percent_encode(args_json)}};
}

// Runs the request once per iteration; a failed reply stops the benchmark.
void run_request(benchmark::State& state, api::App& app, const std::vector<RequestHeader>& headers) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::vector<std::uint8_t> frame = handle_request(app, headers, {});
        bytes = frame.size();
        benchmark::DoNotOptimize(frame.data());
    }
    const std::vector<std::uint8_t> last = handle_request(app, headers, {});
    const std::string text(last.begin() + 4, last.end());
    if (text.find("{\"error\"") == 0) state.SkipWithError(text.c_str());
    state.counters["frame_bytes"] = static_cast<double>(bytes);
}

// A document of the mode and settings with the picture file as its source, converted once.
bool open_converted(api::App& app, const std::string& file, const std::string& settings_json) {
    std::string path_json = "\"";
    for (const char c : file) path_json += c;
    path_json += "\"";
    for (const auto& headers : {request("open_source", "{\"path\":" + path_json + "}"),
                                request("set_settings", "{\"settings\":" + settings_json + "}"),
                                request("render", "{}")}) {
        const std::vector<std::uint8_t> frame = handle_request(app, headers, {});
        if (std::string(frame.begin() + 4, frame.end()).find("{\"error\"") == 0) return false;
    }
    return true;
}

void KsCheckAmongPins(benchmark::State& state) {
    BenchFolder folder;
    const std::string file = enlarged_photograph(folder.path, 320, 200);
    if (file.empty()) return state.SkipWithError("needs ImageMagick and grace_hopper.jpg");
    api::App app(folder.path);
    if (!open_converted(app, file,
                        R"({"format":"koalaspr","ks":{"pins":[{"x":40,"y":20,"kind":"mc","id":1},)"
                        R"({"x":120,"y":60,"kind":"hires","id":2},{"x":200,"y":100,"kind":"mc","id":3},)"
                        R"({"x":260,"y":150,"kind":"mc","id":4}]}})"))
        return state.SkipWithError("the picture didn't convert");
    run_request(state, app, request("ks_check", R"({"k":null,"x":164,"y":130})"));
}
BENCHMARK(KsCheckAmongPins)->Unit(benchmark::kMillisecond);

void BitmapOnlyOfKoalaSprites(benchmark::State& state) {
    BenchFolder folder;
    const std::string file = enlarged_photograph(folder.path, 320, 200);
    if (file.empty()) return state.SkipWithError("needs ImageMagick and grace_hopper.jpg");
    api::App app(folder.path);
    if (!open_converted(app, file, R"({"format":"koalaspr"})")) return state.SkipWithError("the picture didn't convert");
    run_request(state, app, request("bitmap_only", "{}"));
}
BENCHMARK(BitmapOnlyOfKoalaSprites)->Unit(benchmark::kMillisecond);

void SheetRolesOf96x189(benchmark::State& state) {
    BenchFolder folder;
    const std::string file = enlarged_photograph(folder.path, 96, 189);
    if (file.empty()) return state.SkipWithError("needs ImageMagick and grace_hopper.jpg");
    api::App app(folder.path);
    if (!open_converted(app, file, R"({"format":"sprites","w":96,"h":189})"))
        return state.SkipWithError("the picture didn't convert");
    run_request(state, app, request("sheet_roles", "{}"));
}
BENCHMARK(SheetRolesOf96x189)->Unit(benchmark::kMillisecond);

// A 320 × 200 charset logo painted by hand so that each of its 1,000 cells has a glyph of its
// own, scattered over the 64-bit space (a multiplicative hash of the cell's number).
void paint_single_use_logo(api::App& app) {
    auto document = app.lock_document();
    *document = document_new(Mode::ecm);
    Settings settings = document->settings.get();
    settings.w = 320;
    settings.h = 200;
    document->settings = normalize_settings(settings);
    document->edits = IndexImage(320, 200, 255);
    IndexImage mask(320, 200);
    for (std::size_t cell = 0; cell < 1000; ++cell) {
        std::uint64_t glyph = (cell + 1) * 0x9E3779B97F4A7C15ull;
        if (glyph == kBlankGlyph || glyph == kFullGlyph) glyph ^= 1;
        ecm_write_glyph(mask, cell % 40, cell / 40, glyph);
    }
    document->edits.pixels = mask.pixels;
    document->sketch = SketchLayer(320, 200);
    document->conversion.reset();
}

void EcmSnapAllOfThousandSingleUseCells(benchmark::State& state) {
    BenchFolder folder;
    api::App app(folder.path);
    paint_single_use_logo(app);
    handle_request(app, request("render", "{}"), {});
    run_request(state, app, request("ecm_snap", R"({"all":true})"));
}
BENCHMARK(EcmSnapAllOfThousandSingleUseCells)->Unit(benchmark::kMillisecond);

void EcmSnapOneCellOfThousand(benchmark::State& state) {
    BenchFolder folder;
    api::App app(folder.path);
    paint_single_use_logo(app);
    handle_request(app, request("render", "{}"), {});
    run_request(state, app, request("ecm_snap", R"({"x":157,"y":99})"));
}
BENCHMARK(EcmSnapOneCellOfThousand)->Unit(benchmark::kMillisecond);

// "LOGO" in DejaVu Sans Bold, as bench/ecm_logo.sh draws it, as a 320 × 200 charset logo; the
// two most used glyphs other than blank and full, and a third.
struct TextLogo {
    std::array<std::string, 3> glyphs;
};

std::string glyph_json(std::uint64_t glyph) {
    std::string out = "[";
    for (int r = 0; r < 8; ++r) out += (r ? "," : "") + std::to_string(glyph >> (8 * r) & 0xFF);
    return out + "]";
}

std::optional<TextLogo> text_logo(api::App& app, const std::string& folder) {
    const std::string file = folder + "/logo.png";
    const std::string command = "convert -size 640x400 xc:none -font DejaVu-Sans-Bold -pointsize 200 -fill '#3060c0' "
                                "-stroke '#102040' -strokewidth 6 -annotate +20+270 'LOGO' " + file + " 2>/dev/null";
    if (std::system(command.c_str()) != 0) return std::nullopt;
    if (!open_converted(app, file, R"({"format":"ecm","w":320,"h":200})")) return std::nullopt;
    auto document = app.lock_document();
    const EcmGlyphCount count = ecm_count_glyphs(document->conversion->indexes);
    std::vector<std::size_t> order(count.glyphs.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return count.uses[a] > count.uses[b]; });
    if (order.size() < 3) return std::nullopt;
    return TextLogo{{glyph_json(count.glyphs[order[0]]), glyph_json(count.glyphs[order[1]]),
                     glyph_json(count.glyphs[order[2]])}};
}

// Each iteration one edit and its snapshot; the undo between them is not timed.
void run_edit(benchmark::State& state, api::App& app, const std::vector<RequestHeader>& headers) {
    const std::vector<RequestHeader> undo = {{"x-cmd", "undo"}};
    std::vector<std::uint8_t> frame;
    for (auto _ : state) {
        frame = handle_request(app, headers, {});
        benchmark::DoNotOptimize(frame.data());
        state.PauseTiming();
        handle_request(app, undo, {});
        state.ResumeTiming();
    }
    state.counters["frame_bytes"] = static_cast<double>(frame.size());
    // The pixels the edit turns over, from the reply's "pixels".
    const std::string text(frame.begin() + std::min<std::ptrdiff_t>(4, std::ssize(frame)), frame.end());
    if (const auto at = text.find("\"pixels\":"); at != std::string::npos)
        state.counters["pixels"] = std::strtod(text.c_str() + at + 9, nullptr);
    else
        state.SkipWithError(text.c_str());
}

void CharsetSetWithSnapshot(benchmark::State& state) {
    BenchFolder folder;
    api::App app(folder.path);
    const auto logo = text_logo(app, folder.path);
    if (!logo) return state.SkipWithError("needs ImageMagick with DejaVu Sans Bold");
    run_edit(state, app, request("charset_set", R"({"pairs":[[)" + logo->glyphs[0] + ",[24,60,126,255,255,126,60,24]]]}"));
}
BENCHMARK(CharsetSetWithSnapshot)->Unit(benchmark::kMillisecond);

void CharsetMergeWithSnapshot(benchmark::State& state) {
    BenchFolder folder;
    api::App app(folder.path);
    const auto logo = text_logo(app, folder.path);
    if (!logo) return state.SkipWithError("needs ImageMagick with DejaVu Sans Bold");
    run_edit(state, app,
             request("charset_merge", R"({"from":[)" + logo->glyphs[1] + "," + logo->glyphs[2] + R"(],"into":)" +
                                          logo->glyphs[0] + "}"));
}
BENCHMARK(CharsetMergeWithSnapshot)->Unit(benchmark::kMillisecond);


// 1,000 paint records (5 bytes each) at seeded pixels of a w × h picture, all in one colour.
std::vector<std::uint8_t> paint_records(std::uint32_t w, std::uint32_t h, std::uint32_t seed, std::uint8_t colour) {
    std::vector<std::uint8_t> body;
    std::uint32_t s = seed;
    for (int i = 0; i < 1000; ++i) {
        s = s * 1103515245u + 12345u;
        const std::uint32_t pixel = (s >> 8) % (w * h);
        for (int b = 0; b < 4; ++b) body.push_back(static_cast<std::uint8_t>(pixel >> (8 * b)));
        body.push_back(colour);
    }
    return body;
}

void PaintOfThousandPixelsWithSnapshot(benchmark::State& state) {
    const BenchFolder scratch;
    api::App app(scratch.path);
    app.lock_document()->source = SourcePicture{"photo.png", std::nullopt, gradient_picture(320, 200)};
    const std::vector<RequestHeader> render = {{"x-cmd", "render"}};
    handle_request(app, render, {});
    const auto headers = request("paint", R"({"label":"Pencil","size":[160,200],"refined":false})");
    std::uint32_t step = 0;
    const auto next_body = [&] {
        ++step;
        return paint_records(160, 200, step, static_cast<std::uint8_t>(step % 16));
    };
    const std::vector<std::uint8_t> first = handle_request(app, headers, next_body());
    const std::string text(first.begin() + 4, first.end());
    if (text.find("{\"error\"") == 0) return state.SkipWithError(text.c_str());
    // 100 steps first, while the history is far from its step limit: what each adds to the
    // history's own estimate and to malloc's bytes in use.
    const std::uint64_t estimate0 = history_memory_estimate(*app.lock_document());
    const std::size_t heap0 = mallinfo2().uordblks;
    for (int i = 0; i < 100; ++i) handle_request(app, headers, next_body());
    const std::uint64_t estimate1 = history_memory_estimate(*app.lock_document());
    const std::size_t heap1 = mallinfo2().uordblks;
    state.counters["estimate_per_step"] = static_cast<double>(estimate1 - estimate0) / 100.0;
    state.counters["heap_per_step"] = (static_cast<double>(heap1) - static_cast<double>(heap0)) / 100.0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<std::uint8_t> body = next_body();
        state.ResumeTiming();
        const std::vector<std::uint8_t> frame = handle_request(app, headers, body);
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(PaintOfThousandPixelsWithSnapshot)->Unit(benchmark::kMillisecond);

// "dither_piece" at its bounds: for each road the costliest request it still accepts, through the
// channel on the machine's threads, each on three bodies: noise; the palette's colours in turn,
// on which the set search's bounds stay below its bar nearly everywhere and so sum to the end
// without pruning; and NaN, whose totals never set a bar, so that nothing is pruned. All of
// them piece pixels; the cell rule with every colour allowed and none free, so that a cell
// searches C(16, k) sets; pieces of one cell and of one-pixel cells beside cells of the page's
// sizes. And the page's largest requests: an Image stamp of 1,024 × 1,024 widened to whole
// cells of Koala, hires and AFLI, as the page sends it. The run ends with the worst accepted
// request's time (the bound keeps it under 2 s on 8 cores), and one request just over each
// bound, refused before any work.
struct PieceShape {
    const char* label;
    std::uint64_t w, h;
    const char* method;  // "ordered" takes the map "bayer8"
    std::uint64_t cw, ch, n;  // n 0 with cw 0: no cell rule
    std::uint16_t free;
};

std::optional<PieceCellRule> shape_cells(const PieceShape& s) {
    if (s.cw == 0 && s.n == 0) return std::nullopt;
    return PieceCellRule{s.cw, s.ch, s.n, s.free};
}

bool within_the_bounds(const PieceShape& s) {
    const PieceWork work = piece_work(s.w, s.h, piece_method(s.method).path, shape_cells(s), 0);
    return work.pixels <= kMostPiecePixels && work.cell_pixels <= kMostPieceCellPixels && work.cost <= kMostPieceCost;
}

// The largest piece within the bounds, of cw x ch cells (0: the piece one square cell), n own
// colours of 16 a cell (0 with cw 0: no cell rule), as square as whole cells let it be.
PieceShape at_the_bound(const char* label, const char* method, std::uint64_t cw, std::uint64_t ch, std::uint64_t n) {
    const bool cell_rule = cw > 0 || n > 0;
    if (cell_rule && cw == 0) {
        // One cell, as large as a cell may be.
        PieceShape best{label, 1, 1, method, 1, 1, n, 0};
        for (std::uint64_t side = 1; side * side <= kMostPieceCellPixels; ++side) {
            const PieceShape s{label, side, side, method, side, side, n, 0};
            if (within_the_bounds(s)) best = s;
        }
        return best;
    }
    const std::uint64_t uw = cell_rule ? cw : 1;
    const std::uint64_t uh = cell_rule ? ch : 1;
    // `across` cells wide and as many down as make the piece square; the cost grows with both.
    const auto shape = [&](std::uint64_t across) {
        const std::uint64_t down = std::max<std::uint64_t>(1, (across * uw + uh / 2) / uh);
        return PieceShape{label, across * uw, down * uh, method, cell_rule ? cw : 0, cell_rule ? ch : 0, n, 0};
    };
    std::uint64_t low = 1;
    std::uint64_t high = 4096;
    while (low < high) {
        const std::uint64_t mid = (low + high + 1) / 2;
        if (within_the_bounds(shape(mid)))
            low = mid;
        else
            high = mid - 1;
    }
    return shape(low);
}

std::vector<PieceShape> piece_shapes() {
    std::vector<PieceShape> shapes;
    for (const char* method : {"nearest", "floyd", "jjn", "ordered"})
        shapes.push_back(at_the_bound(method, method, 0, 0, 0));
    for (const char* method : {"nearest", "floyd", "ordered"})
        for (const std::uint64_t n : {1, 2, 3, 4, 6, 8, 12, 16})
            for (const auto& [cw, ch] : {std::pair<std::uint64_t, std::uint64_t>{8, 8}, {4, 8}, {4, 1}, {1, 1}, {0, 0}})
                shapes.push_back(at_the_bound(method, method, cw, ch, n));
    // The page's largest: an Image stamp of 1,024 × 1,024 picture pixels off the cell grid, one
    // cell more each way; the background free in Koala.
    for (const char* method : {"jjn", "ordered"}) {
        shapes.push_back({"page koala", 1028, 1032, method, 4, 8, 3, 1});
        shapes.push_back({"page hires", 1032, 1032, method, 8, 8, 2, 0});
        shapes.push_back({"page afli", 1032, 1024, method, 8, 1, 2, 0});
    }
    return shapes;
}

enum class PieceBody : std::uint8_t { noise, palette, nan };
constexpr std::array<const char*, 3> kPieceBodyNames = {"noise", "palette", "NaN"};

double process_cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::vector<RequestHeader> piece_request(const PieceShape& s) {
    std::string args = "{\"w\":" + std::to_string(s.w) + ",\"h\":" + std::to_string(s.h) + ",\"method\":\"" + s.method +
                       "\",\"allowed\":0,\"palette\":[";
    for (std::size_t c = 0; c < 16; ++c) {
        const auto& rgb = palette_table()[0].rgb[c];
        args += (c > 0 ? ",[" : "[") + std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) + "," + std::to_string(rgb[2]) + "]";
    }
    args += "]";
    if (std::string_view(s.method) == "ordered") args += ",\"map\":\"bayer8\"";
    if (s.n > 0 || s.cw > 0)
        args += ",\"cells\":{\"cw\":" + std::to_string(s.cw) + ",\"ch\":" + std::to_string(s.ch) + ",\"n\":" +
                std::to_string(s.n) + ",\"free\":" + std::to_string(s.free) + "}";
    return request("dither_piece", args + "}");
}

std::vector<std::uint8_t> piece_body(const PieceShape& s, PieceBody kind = PieceBody::noise) {
    const std::size_t n = static_cast<std::size_t>(s.w * s.h);
    std::vector<std::uint8_t> body(n * 17);
    std::uint32_t state = 87;
    for (std::size_t i = 0; i < 3 * n; ++i) {
        state = state * 1664525u + 1013904223u;
        const std::size_t pixel = i / 3;
        const float v = kind == PieceBody::nan       ? std::numeric_limits<float>::quiet_NaN()
                        : kind == PieceBody::palette ? static_cast<float>(
                                                           palette_table()[0].rgb[(pixel % s.w + 3 * (pixel / s.w)) % 16][i % 3])
                                                     : static_cast<float>(state >> 24);
        std::memcpy(&body[i * 4], &v, 4);
    }
    std::fill(body.begin() + static_cast<std::ptrdiff_t>(12 * n), body.begin() + static_cast<std::ptrdiff_t>(13 * n), 1);
    for (std::size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>((i * 37) % 64) / 64.0f;
        std::memcpy(&body[13 * n + i * 4], &t, 4);
    }
    return body;
}

std::string shape_label(const PieceShape& s) {
    std::string label = std::string(s.label) + " " + std::to_string(s.w) + "x" + std::to_string(s.h);
    if (s.n > 0 || s.cw > 0)
        label += " cells " + std::to_string(s.cw) + "x" + std::to_string(s.ch) + " n" + std::to_string(s.n) +
                 (s.free != 0 ? " +free" : "");
    return label;
}

void DitherPieceAtTheBound(benchmark::State& state) {
    const PieceShape shape = piece_shapes()[static_cast<std::size_t>(state.range(0))];
    const auto body_kind = static_cast<PieceBody>(state.range(1));
    const BenchFolder scratch;
    api::App app(scratch.path);
    const std::vector<RequestHeader> headers = piece_request(shape);
    const std::vector<std::uint8_t> body = piece_body(shape, body_kind);
    state.SetLabel(shape_label(shape) + ", " + kPieceBodyNames[static_cast<std::size_t>(body_kind)]);
    const double cpu_before = process_cpu_seconds();
    for (auto _ : state) {
        const std::vector<std::uint8_t> frame = handle_request(app, headers, body);
        const std::string text(frame.begin() + 4, frame.begin() + std::min<std::ptrdiff_t>(std::ssize(frame), 400));
        if (text.find("{\"error\"") == 0) return state.SkipWithError(text.c_str());
        benchmark::DoNotOptimize(frame.data());
    }
    // The processor time of every thread: on a busy machine, with the main thread's, what the
    // request would take on 8 idle cores is at least the larger of it over 8 and the main thread's.
    state.counters["cpu_all_s"] = process_cpu_seconds() - cpu_before;
}
BENCHMARK(DitherPieceAtTheBound)
    ->ArgsProduct({benchmark::CreateDenseRange(0, static_cast<std::int64_t>(piece_shapes().size()) - 1, 1), {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// What the bounds rest on, on one core: each road's time a pixel and, under the cell rule, the
// time of its cost (ns_per_cell_cost: the time beyond the same road's without cells, over the
// cell rule's share of the cost; search_share: how much of that share the set search's passes
// are). A unit of cost is about a nanosecond on 8 cores, so at most 8 here; the bounds keep
// the worst request's parallel share over 8 cores and its serial share (error diffusion) within
// 2 s. The bodies as above.
struct CostShape {
    const char* label;
    std::uint64_t w, h;
    const char* method;
    std::uint64_t cw, ch, n;
};

const CostShape kCostShapes[] = {
    {"nearest", 512, 512, "nearest", 0, 0, 0},   {"floyd", 512, 512, "floyd", 0, 0, 0},
    {"jjn", 512, 512, "jjn", 0, 0, 0},           {"ordered", 512, 512, "ordered", 0, 0, 0},
    {"nearest", 256, 256, "nearest", 8, 8, 1},   {"floyd", 256, 256, "floyd", 8, 8, 1},
    {"floyd", 256, 256, "floyd", 8, 8, 2},       {"floyd", 256, 256, "floyd", 8, 8, 3},
    {"floyd", 128, 128, "floyd", 8, 8, 4},       {"floyd", 64, 64, "floyd", 8, 8, 6},
    {"floyd", 64, 64, "floyd", 8, 8, 8},         {"nearest", 64, 64, "nearest", 8, 8, 8},
    {"ordered", 64, 64, "ordered", 8, 8, 8},     {"floyd", 64, 64, "floyd", 1, 1, 8},
    {"floyd", 64, 64, "floyd", 4, 1, 8},         {"floyd", 64, 64, "floyd", 4, 8, 8},
    {"floyd", 256, 256, "floyd", 1, 1, 3},       {"floyd", 256, 256, "floyd", 4, 1, 3},
    {"floyd", 32, 32, "floyd", 32, 32, 8},       {"floyd", 64, 64, "floyd", 64, 64, 8},
    {"floyd", 128, 128, "floyd", 128, 128, 3},   {"floyd", 256, 256, "floyd", 256, 256, 1},
    {"floyd", 512, 512, "floyd", 512, 512, 1},    {"floyd", 256, 256, "floyd", 16, 16, 1},
    {"floyd", 256, 256, "floyd", 32, 32, 1},      {"floyd", 256, 256, "floyd", 64, 64, 1},
    {"floyd", 256, 256, "floyd", 64, 1, 1},       {"floyd", 256, 256, "floyd", 256, 1, 1},
    {"ordered", 256, 256, "ordered", 1, 1, 2},    {"ordered", 256, 256, "ordered", 8, 8, 2},
    {"floyd", 256, 256, "floyd", 1, 1, 1},        {"floyd", 256, 256, "floyd", 8, 8, 1},
    {"nearest", 256, 256, "nearest", 1, 1, 2},    {"nearest", 256, 256, "nearest", 8, 8, 2},
    {"floyd", 64, 64, "floyd", 8, 8, 12},         {"floyd", 256, 256, "floyd", 8, 8, 16},
    {"ordered", 256, 256, "ordered", 8, 8, 16},   {"floyd", 256, 256, "floyd", 1, 1, 16},
};

double thread_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void DitherPieceOneCore(benchmark::State& state) {
    const CostShape& c = kCostShapes[static_cast<std::size_t>(state.range(0))];
    const auto body_kind = static_cast<PieceBody>(state.range(1));
    const PieceShape shape{c.label, c.w, c.h, c.method, c.cw, c.ch, c.n, 0};
    const PieceShape plain{c.label, c.w, c.h, c.method, 0, 0, 0, 0};
    const BenchFolder scratch;
    api::App app(scratch.path);
    const std::vector<std::uint8_t> body = piece_body(shape, body_kind);
    const auto seconds = [&](const PieceShape& s) {
        const std::vector<RequestHeader> headers = piece_request(s);
        return parallel::with_threads(1, [&] {
            const double start = thread_seconds();
            const std::vector<std::uint8_t> frame = handle_request(app, headers, body);
            benchmark::DoNotOptimize(frame.data());
            return thread_seconds() - start;
        });
    };
    double with = 0;
    double without = 0;
    for (auto _ : state) {
        with = seconds(shape);
        without = c.n > 0 ? seconds(plain) : 0.0;
    }
    const double pixels = static_cast<double>(c.w * c.h);
    state.SetLabel(shape_label(shape) + ", " + kPieceBodyNames[static_cast<std::size_t>(body_kind)]);
    state.counters["ns_per_pixel"] = (c.n > 0 ? without : with) * 1e9 / pixels;
    if (c.n > 0) {
        // The cell rule's share of the cost, from the cells it counts (64 at least) back to those there are.
        const PiecePath path = piece_method(c.method).path;
        const PieceWork work = piece_work(c.w, c.h, path, shape_cells(shape), 0);
        const PieceWork road = piece_work(c.w, c.h, path, std::nullopt, 0);
        const double cells = static_cast<double>((c.w / c.cw) * (c.h / c.ch));
        const double share = static_cast<double>(work.cost - road.cost) * cells /
                             std::max(cells, static_cast<double>(kPieceCellsAtOnce));
        state.counters["ns_per_cell_cost"] = (with - without) * 1e9 / share;
        state.counters["search_share"] = static_cast<double>(work.search) / static_cast<double>(work.cost - road.cost);
    }
}
BENCHMARK(DitherPieceOneCore)
    ->ArgsProduct({benchmark::CreateDenseRange(0, static_cast<std::int64_t>(std::size(kCostShapes)) - 1, 1), {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Just over each bound: refused before the body is read.
void DitherPieceOverTheBound(benchmark::State& state) {
    const BenchFolder scratch;
    api::App app(scratch.path);
    PieceShape shape = state.range(0) == 0 ? PieceShape{"pixels", 2049, 2048, "nearest", 0, 0, 0, 0}
                                           : at_the_bound("cost", "floyd", 8, 8, 8);
    while (state.range(0) != 0 && within_the_bounds(shape)) shape.h += 8;
    const std::vector<RequestHeader> headers = piece_request(shape);
    const std::vector<std::uint8_t> body = piece_body(shape);
    state.SetLabel(shape_label(shape));
    for (auto _ : state) {
        const std::vector<std::uint8_t> frame = handle_request(app, headers, body);
        const std::string text(frame.begin() + 4, frame.end());
        if (text.find("{\"error\"") != 0) return state.SkipWithError("accepted");
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(DitherPieceOverTheBound)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The console's report, and the slowest accepted piece's time said at the end.
class WorstPieceReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_name.function_name == "DitherPieceAtTheBound" && !run.error_occurred &&
                run.GetAdjustedRealTime() > worst_ms_) {
                worst_ms_ = run.GetAdjustedRealTime();
                worst_ = run.report_label;
            }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (!worst_.empty()) std::printf("worst accepted dither_piece request: %.0f ms (%s)\n", worst_ms_, worst_.c_str());
    }

private:
    double worst_ms_ = 0;
    std::string worst_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    WorstPieceReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
