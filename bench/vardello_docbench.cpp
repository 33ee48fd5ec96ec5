// vardello-docbench: the document benchmark, one scenario a run (so the peak memory it prints
// is that scenario's own). A measuring tool, not part of the application.
//
//   stroke:  for each mode, a document with a source and its conversion cached; then, --repeat
//            times, a stroke of --pixels hand-edit pixels followed by the shown picture, and the
//            undo of that stroke followed by the shown picture. Prints the median and the worst.
//   history: a --megapixels source in a koala document, its conversion cached, then --strokes
//            strokes of --pixels pixels each followed by the shown picture; prints the time, the
//            history's own estimate and the peak RSS.

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/parallel.hpp"
#include "document/document.hpp"
#include "document/edited_result.hpp"
#include "document/history.hpp"
#include "document/layers.hpp"
#include "settings/catalogue.hpp"
#include "settings/settings.hpp"

namespace {

using namespace vardello;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kUsage =
    "usage: vardello-docbench stroke [--mode KEY]... [--threads N] [--repeat N] [--pixels N]\n"
    "       vardello-docbench history [--threads N] [--megapixels N] [--strokes N] [--pixels N]\n"
    "--threads 0 (the default) uses every core. stroke measures every mode that converts unless modes are given.\n";

struct Options {
    std::string scenario;
    std::vector<Mode> modes;
    std::size_t threads = 0;
    std::size_t repeat = 200;
    std::size_t pixels = 1000;
    std::size_t megapixels = 12;
    std::size_t strokes = 500;
};

[[noreturn]] void fail(const std::string& message) {
    fmt::print(stderr, "vardello-docbench: {}\n{}", message, kUsage);
    std::exit(2);
}

std::size_t count_value(std::string_view text) {
    if (text.empty() || text.size() > 7) fail(fmt::format("not a count: {}", text));
    std::size_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') fail(fmt::format("not a count: {}", text));
        n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    return n;
}

Options parse(int argc, char** argv) {
    if (argc < 2) fail("which scenario?");
    Options o;
    o.scenario = argv[1];
    if (o.scenario != "stroke" && o.scenario != "history") fail(fmt::format("no scenario {}", o.scenario));
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (i + 1 >= argc) fail(fmt::format("{} needs a value", arg));
        const std::string_view value = argv[++i];
        if (arg == "--mode") {
            const auto key = std::find(kModeKeys.begin(), kModeKeys.end(), value);
            if (key == kModeKeys.end()) fail(fmt::format("no mode {}", value));
            o.modes.push_back(static_cast<Mode>(key - kModeKeys.begin()));
        } else if (arg == "--threads") {
            o.threads = count_value(value);
        } else if (arg == "--repeat") {
            o.repeat = std::max<std::size_t>(1, count_value(value));
        } else if (arg == "--pixels") {
            o.pixels = count_value(value);
        } else if (arg == "--megapixels") {
            o.megapixels = std::max<std::size_t>(1, std::min<std::size_t>(count_value(value), 100));
        } else if (arg == "--strokes") {
            o.strokes = count_value(value);
        } else {
            fail(fmt::format("unknown option {}", arg));
        }
    }
    return o;
}

// A smooth, busy picture of about the given number of pixels, 4:3, made in place of a photograph.
SharedPicture synthetic_source(std::size_t pixels) {
    const auto w = static_cast<std::uint32_t>(std::max(1.0, std::sqrt(static_cast<double>(pixels) * 4.0 / 3.0)));
    const auto h = static_cast<std::uint32_t>(std::max<std::size_t>(1, pixels / w));
    DecodedPicture p;
    p.width = w;
    p.height = h;
    p.pixels.resize(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* px = p.pixels.data() + (std::size_t{y} * w + x) * 4;
            px[0] = static_cast<std::uint8_t>((x * 255u) / w);
            px[1] = static_cast<std::uint8_t>((y * 255u) / h);
            px[2] = static_cast<std::uint8_t>(((x / 7u) ^ (y / 5u)) & 0xFF);
            px[3] = 255;
        }
    }
    return std::make_shared<const DecodedPicture>(std::move(p));
}

// A stroke of distinct random pixels, each given a colour other than the one it holds.
std::vector<PaintPixel> random_stroke(const Document& d, std::size_t pixels, std::mt19937& rng) {
    const std::size_t n = d.edits.pixels.size();
    std::vector<PaintPixel> stroke;
    stroke.reserve(pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
        const auto index = static_cast<std::uint32_t>(rng() % n);
        const std::uint8_t held = d.edits.pixels[index];
        stroke.push_back({index, static_cast<std::uint8_t>(held == 255 ? rng() % 16 : (held + 1) % 16)});
    }
    return stroke;
}

// The processor time of every thread of the process so far: on a busy machine the wall time of a
// stroke says little, this says what the stroke itself cost.
double process_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Spread {
    double median = 0.0;
    double worst = 0.0;
};
Spread spread(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back()};
}

double peak_rss_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

int run_stroke(const Options& o) {
    std::vector<Mode> modes = o.modes;
    if (modes.empty()) {
        for (std::size_t m = 0; m < kModeCount; ++m) modes.push_back(static_cast<Mode>(m));
    }
    const SharedPicture source = synthetic_source(640 * 480);
    fmt::print("{:<12} {:>9} {:>33} {:>33}\n", "mode", "size", "stroke+render ms", "undo+render ms");
    fmt::print("{:<12} {:>9} {:>11}{:>11}{:>11} {:>11}{:>11}{:>11}\n", "", "", "median", "worst", "cpu", "median", "worst",
               "cpu");
    for (Mode mode : modes) {
        Document d = document_new(mode);
        d.source = SourcePicture{"synthetic", std::nullopt, source};
        const Result<const Conversion*> conversion = document_conversion(d);
        if (!conversion) {
            fmt::print("{:<12} {}\n", kModeKeys[static_cast<std::size_t>(mode)], engine_error_display(conversion.error()));
            continue;
        }
        std::mt19937 rng(1);
        std::vector<double> paint, undo, paint_cpu, undo_cpu;
        for (std::size_t r = 0; r < o.repeat; ++r) {
            const std::vector<PaintPixel> stroke = random_stroke(d, o.pixels, rng);
            const auto t0 = Clock::now();
            const double c0 = process_cpu_ms();
            document_apply_edits(d, "Paint", stroke);
            const Result<RenderedPicture> shown = document_edited_result(d);
            const auto t1 = Clock::now();
            paint_cpu.push_back(process_cpu_ms() - c0);
            if (!shown) fail(engine_error_display(shown.error()));
            paint.push_back(milliseconds(t1 - t0));
            // Undo every other stroke, so the edits build up as a user's would.
            if (r % 2 == 1) {
                const auto u0 = Clock::now();
                const double uc0 = process_cpu_ms();
                document_undo(d);
                const Result<RenderedPicture> back = document_edited_result(d);
                const auto u1 = Clock::now();
                undo_cpu.push_back(process_cpu_ms() - uc0);
                if (!back) fail(engine_error_display(back.error()));
                undo.push_back(milliseconds(u1 - u0));
            }
        }
        const Spread p = spread(paint);
        const Spread u = spread(undo.empty() ? std::vector<double>{0.0} : undo);
        const Spread pc = spread(paint_cpu);
        const Spread uc = spread(undo_cpu.empty() ? std::vector<double>{0.0} : undo_cpu);
        fmt::print("{:<12} {:>9} {:>11.3f}{:>11.3f}{:>11.3f} {:>11.3f}{:>11.3f}{:>11.3f}\n",
                   kModeKeys[static_cast<std::size_t>(mode)], fmt::format("{}x{}", d.settings.w, d.settings.h), p.median,
                   p.worst, pc.median, u.median, u.worst, uc.median);
    }
    fmt::print("peak_rss_mib={:.1f}\n", peak_rss_mib());
    return 0;
}

int run_history(const Options& o) {
    const auto t0 = Clock::now();
    Document d = document_new(Mode::koala);
    d.source = SourcePicture{"synthetic", std::nullopt, synthetic_source(o.megapixels * 1'000'000)};
    const Result<const Conversion*> conversion = document_conversion(d);
    if (!conversion) fail(engine_error_display(conversion.error()));
    const auto t1 = Clock::now();
    std::mt19937 rng(1);
    for (std::size_t s = 0; s < o.strokes; ++s) {
        document_apply_edits(d, "Paint", random_stroke(d, o.pixels, rng));
        const Result<RenderedPicture> shown = document_edited_result(d);
        if (!shown) fail(engine_error_display(shown.error()));
    }
    const auto t2 = Clock::now();
    fmt::print("source={}x{} steps={} history_estimate_kib={:.1f}\n", d.source->picture->width, d.source->picture->height,
               d.undo.size(), static_cast<double>(history_memory_estimate(d)) / 1024.0);
    fmt::print("convert_ms={:.1f} strokes_ms={:.1f} per_stroke_ms={:.3f}\n", milliseconds(t1 - t0), milliseconds(t2 - t1),
               o.strokes ? milliseconds(t2 - t1) / static_cast<double>(o.strokes) : 0.0);
    fmt::print("peak_rss_mib={:.1f}\n", peak_rss_mib());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    const std::size_t threads = options.threads == 0 ? std::max(1u, std::thread::hardware_concurrency()) : options.threads;
    fmt::print("scenario={} threads={}\n", options.scenario, threads);
    return vardello::parallel::with_threads(threads, [&] {
        return options.scenario == "stroke" ? run_stroke(options) : run_history(options);
    });
}
