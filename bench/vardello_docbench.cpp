// vardello-docbench: the document benchmark, one scenario a run (so the peak memory it prints
// is that scenario's own). A measuring tool, not part of the application.
//
//   stroke:  for each mode, a document with a source and its conversion cached; then, --repeat
//            times, a stroke of --pixels hand-edit pixels followed by the shown picture, and the
//            undo of that stroke followed by the shown picture. Prints the median and the worst.
//   history: a --megapixels source in a koala document, its conversion cached, then --strokes
//            strokes of --pixels pixels each followed by the shown picture; prints the time, the
//            history's own estimate and the peak RSS.
//   replace: the PNGs of --pictures DIR (bench/docbench_pictures.sh makes 30 of 4000 × 3000) each
//            replacing the source of a koala document in turn; prints the replacement steps the
//            history keeps, its estimate and the peak RSS.
//   alternate: the first two PNGs of --pictures DIR, each read afresh and set as the source in
//            turn --repeat times; prints the same.
//   tone:    --repeat merged tone changes (one slider run); prints the total time.
//   resize:  a hires16 document with a source, every sketch pixel painted, every tenth pixel
//            hand-edited and three saved selections, halved in size; prints the median and worst.
//   recolor: a converted koala picture with --pixels clashing cells (five colours each) recoloured;
//            prints the median and worst, the cells over the limit and the pixels changed.
//   refine:  for each mode with a refinement that converts, the fast conversion and the refine.
//   project: saving and opening a 320 × 200 project (fsyncs included) with its PNG source, typical
//            (10,000 scattered edits, a sketch, three selections) and worst (edits alternating every
//            pixel, a noisy full sketch, four 1,024 × 1,024 checkerboard selections); the source's
//            decode is printed apart. Prints the median and the worst of --repeat runs.
//   presets: a change through the presets cache on a file of 100 presets (re-read, change, write).

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/parallel.hpp"
#include "base/user_file.hpp"
#include "document/document.hpp"
#include "document/edited_result.hpp"
#include "document/history.hpp"
#include "document/layers.hpp"
#include "document/recolor.hpp"
#include "document/refine.hpp"
#include "document/selections.hpp"
#include "document/settings_change.hpp"
#include "document/source_replace.hpp"
#include "export/png_write.hpp"
#include "presets/preset_commands.hpp"
#include "project/project.hpp"
#include "settings/catalogue.hpp"
#include "settings/settings.hpp"
#include "source/source.hpp"

namespace {

using namespace vardello;
using Clock = std::chrono::steady_clock;

// fail prints this after its message, and there is no help option: "vardello-docbench --help" ends
// there too, as a scenario that doesn't exist.
constexpr std::string_view kUsage =
    "usage: vardello-docbench stroke [--mode KEY]... [--threads N] [--repeat N] [--pixels N]\n"
    "       vardello-docbench history [--threads N] [--megapixels N] [--strokes N] [--pixels N]\n"
    "       vardello-docbench replace|alternate --pictures DIR [--repeat N]\n"
    "       vardello-docbench tone|resize|recolor|refine|project|presets [--threads N] [--repeat N] [--pixels N]\n"
    "--threads 0 (the default) uses every core. stroke measures every mode that converts unless modes are given.\n";

// One record serves every scenario, so a field may mean nothing to the one that runs. The defaults
// of repeat and pixels are those of stroke; the scenarios that want other figures look at the two
// given flags.
struct Options {
    std::string scenario;
    std::vector<Mode> modes;
    // 0 leaves the choice to main, which takes the machine's hardware threads.
    std::size_t threads = 0;
    std::size_t repeat = 200;
    std::size_t pixels = 1000;
    std::size_t megapixels = 12;
    std::size_t strokes = 500;
    std::string pictures;
    // Set by parse so that a scenario can tell a typed --repeat 200 from the default 200. Without
    // the flag alternate takes 100, tone 1000, project 20, and resize, recolor and presets 50.
    bool repeat_given = false;
    bool pixels_given = false;
};

// Used for bad arguments and for a scenario that can't go on alike, with exit status 2. As it
// doesn't return, callers may read a Result straight after the check that calls it.
[[noreturn]] void fail(const std::string& message) {
    fmt::print(stderr, "vardello-docbench: {}\n{}", message, kUsage);
    std::exit(2);
}

// Reads plain decimal digits; a sign, a space or an empty text ends the program. At most seven
// digits are taken, so the sum stays at or below 9,999,999 and can't overflow. "120" builds up as
// 1, 12, 120. Zero passes, and the callers that can't use it raise it themselves.
std::size_t count_value(std::string_view text) {
    if (text.empty() || text.size() > 7) fail(fmt::format("not a count: {}", text));
    std::size_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') fail(fmt::format("not a count: {}", text));
        n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    return n;
}

// The scenario has to come first; after it the arguments are read as pairs of option and value.
// Only --mode gathers: given twice it measures both modes in that order, while a later use of any
// other option replaces the earlier one.
Options parse(int argc, char** argv) {
    if (argc < 2) fail("which scenario?");
    Options o;
    o.scenario = argv[1];
    // A name added here also needs its branch in main, whose last return takes whatever the tests
    // above it didn't match.
    constexpr std::array<std::string_view, 10> kScenarios = {"stroke", "history", "replace", "alternate", "tone",
                                                             "resize", "recolor", "refine",  "project",   "presets"};
    if (std::find(kScenarios.begin(), kScenarios.end(), o.scenario) == kScenarios.end()) {
        fail(fmt::format("no scenario {}", o.scenario));
    }
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Every option takes a value, so this is checked before the option's name: an unknown
        // option at the very end is reported as needing a value.
        if (i + 1 >= argc) fail(fmt::format("{} needs a value", arg));
        // Steps onto the value, and the loop's own step then moves on to the next option.
        const std::string_view value = argv[++i];
        if (arg == "--mode") {
            const auto key = std::find(kModeKeys.begin(), kModeKeys.end(), value);
            if (key == kModeKeys.end()) fail(fmt::format("no mode {}", value));
            // The key's position becomes the enum value, so kModeKeys has to list the keys in the
            // order of Mode.
            o.modes.push_back(static_cast<Mode>(key - kModeKeys.begin()));
        } else if (arg == "--threads") {
            o.threads = count_value(value);
        } else if (arg == "--repeat") {
            // At least 1, because spread and the prints of times[0] need one measured run;
            // --repeat 0 therefore measures once.
            o.repeat = std::max<std::size_t>(1, count_value(value));
            o.repeat_given = true;
        } else if (arg == "--pixels") {
            o.pixels = count_value(value);
            o.pixels_given = true;
        } else if (arg == "--pictures") {
            o.pictures = std::string(value);
        } else if (arg == "--megapixels") {
            // Held between 1 and 100: 0 gives 1 and 250 gives 100. This bounds the memory that the
            // synthetic source takes, four bytes a pixel.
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
    // With w : h = 4 : 3 the area is w × w × 3 / 4, hence the root of pixels × 4 / 3. For
    // 12,000,000 pixels that is the root of 16,000,000, so 4000 wide and 3000 high. The lower
    // bound of 1 keeps the division below from meeting a zero width.
    const auto w = static_cast<std::uint32_t>(std::max(1.0, std::sqrt(static_cast<double>(pixels) * 4.0 / 3.0)));
    // Divides by the width already cut to a whole number, so other counts come out near their
    // target: 64,000 pixels asked for give 292 × 219.
    const auto h = static_cast<std::uint32_t>(std::max<std::size_t>(1, pixels / w));
    DecodedPicture p;
    p.width = w;
    p.height = h;
    p.pixels.resize(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* px = p.pixels.data() + (std::size_t{y} * w + x) * 4;
            // Red rises from left to right and green from top to bottom. Multiplying before
            // dividing keeps the ramp in whole numbers: at width 640 the last column gives 639 ×
            // 255 / 640 = 254.
            px[0] = static_cast<std::uint8_t>((x * 255u) / w);
            px[1] = static_cast<std::uint8_t>((y * 255u) / h);
            // The busy part: blocks 7 pixels wide and 5 high whose numbers are XORed, so blue
            // jumps at block edges while red and green stay smooth.
            px[2] = static_cast<std::uint8_t>(((x / 7u) ^ (y / 5u)) & 0xFF);
            px[3] = 255;
        }
    }
    // Shared and const, so several documents can hold the same picture, as the modes of run_stroke
    // do.
    return std::make_shared<const DecodedPicture>(std::move(p));
}

// A stroke of distinct random pixels, each given a colour other than the one it holds.
std::vector<PaintPixel> random_stroke(const Document& d, std::size_t pixels, std::mt19937& rng) {
    // Also the range of the random indexes, so the document must have at least one pixel.
    const std::size_t n = d.edits.pixels.size();
    std::vector<PaintPixel> stroke;
    stroke.reserve(pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
        const auto index = static_cast<std::uint32_t>(rng() % n);
        const std::uint8_t held = d.edits.pixels[index];
        // 255 stands for a pixel without an edit, which may take any of the 16 colours. An edited
        // pixel moves on by one and wraps, 3 to 4 and 15 to 0, so the new value differs from the
        // one held before the stroke.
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
// Takes its own copy to sort, so the caller's list keeps the order of the runs and times[0] is
// still the first one there. The list must not be empty. With an even count the median is the
// upper of the two middle values: 1, 2, 3, 9 gives 3, and the worst is 9.
Spread spread(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back()};
}

// Linux gives ru_maxrss in KiB, so one division makes MiB. It is a high-water mark that doesn't
// fall when memory is freed, and so covers the setup of a scenario as well as its measured part.
double peak_rss_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Each mode gets a document of its own, and a mode that doesn't convert prints its error in the
// table and is passed over. Strokes and undos are timed apart, each together with the picture
// shown after it.
int run_stroke(const Options& o) {
    std::vector<Mode> modes = o.modes;
    if (modes.empty()) {
        // Rests on the modes being numbered from 0 to kModeCount - 1 without gaps.
        for (std::size_t m = 0; m < kModeCount; ++m) modes.push_back(static_cast<Mode>(m));
    }
    const SharedPicture source = synthetic_source(640 * 480);
    fmt::print("{:<12} {:>9} {:>33} {:>33}\n", "mode", "size", "stroke+render ms", "undo+render ms");
    fmt::print("{:<12} {:>9} {:>11}{:>11}{:>11} {:>11}{:>11}{:>11}\n", "", "", "median", "worst", "cpu", "median", "worst",
               "cpu");
    for (Mode mode : modes) {
        Document d = document_new(mode);
        d.source = SourcePicture{"synthetic", std::nullopt, source};
        // Converting here, before any clock is read, keeps the cost of the conversion out of the
        // first stroke's time.
        const Result<const Conversion*> conversion = document_conversion(d);
        if (!conversion) {
            fmt::print("{:<12} {}\n", kModeKeys[static_cast<std::size_t>(mode)], engine_error_display(conversion.error()));
            continue;
        }
        // The seed is fixed and set anew for each mode, so a mode's random sequence doesn't depend
        // on which modes ran before it.
        std::mt19937 rng(1);
        std::vector<double> paint, undo, paint_cpu, undo_cpu;
        for (std::size_t r = 0; r < o.repeat; ++r) {
            // Drawn before the clocks start, so picking the pixels isn't part of the measured
            // stroke.
            const std::vector<PaintPixel> stroke = random_stroke(d, o.pixels, rng);
            const auto t0 = Clock::now();
            const double c0 = process_cpu_ms();
            document_apply_edits(d, "Paint", stroke);
            // The picture is asked for inside the timed span, because what a user waits for is the
            // edit and its display together.
            const Result<RenderedPicture> shown = document_edited_result(d);
            const auto t1 = Clock::now();
            paint_cpu.push_back(process_cpu_ms() - c0);
            if (!shown) fail(engine_error_display(shown.error()));
            paint.push_back(milliseconds(t1 - t0));
            // Undo every other stroke, so the edits build up as a user's would.
            if (r % 2 == 1) {
                // Runs for r = 1, 3, 5 and so on, and takes back the stroke just made: with 200
                // repeats 100 strokes are undone and 100 stay in the document.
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
        // A single repeat makes no undo at all, and spread can't take an empty list, so a lone 0.0
        // stands in and the undo columns show zero.
        const Spread u = spread(undo.empty() ? std::vector<double>{0.0} : undo);
        const Spread pc = spread(paint_cpu);
        const Spread uc = spread(undo_cpu.empty() ? std::vector<double>{0.0} : undo_cpu);
        // The cpu columns hold the median only; the worst is given for wall time alone.
        fmt::print("{:<12} {:>9} {:>11.3f}{:>11.3f}{:>11.3f} {:>11.3f}{:>11.3f}{:>11.3f}\n",
                   kModeKeys[static_cast<std::size_t>(mode)], fmt::format("{}x{}", d.settings->w, d.settings->h), p.median,
                   p.worst, pc.median, u.median, u.worst, uc.median);
    }
    // One figure for the whole run, so it covers all the modes measured; name a single --mode to
    // get that mode's own peak.
    fmt::print("peak_rss_mib={:.1f}\n", peak_rss_mib());
    return 0;
}

// Nothing is undone here, so the strokes pile up in the history whose size is the point of the
// scenario.
int run_history(const Options& o) {
    // Read before the source is made, so convert_ms counts drawing the synthetic picture as well
    // as converting it.
    const auto t0 = Clock::now();
    Document d = document_new(Mode::koala);
    d.source = SourcePicture{"synthetic", std::nullopt, synthetic_source(o.megapixels * 1'000'000)};
    const Result<const Conversion*> conversion = document_conversion(d);
    if (!conversion) fail(engine_error_display(conversion.error()));
    const auto t1 = Clock::now();
    std::mt19937 rng(1);
    for (std::size_t s = 0; s < o.strokes; ++s) {
        // Unlike in run_stroke, picking the random pixels falls inside the timed span, so
        // per_stroke_ms is a little more than edit and display.
        document_apply_edits(d, "Paint", random_stroke(d, o.pixels, rng));
        const Result<RenderedPicture> shown = document_edited_result(d);
        if (!shown) fail(engine_error_display(shown.error()));
    }
    const auto t2 = Clock::now();
    fmt::print("source={}x{} steps={} history_estimate_kib={:.1f}\n", d.source->picture->width, d.source->picture->height,
               d.undo.size(), static_cast<double>(history_memory_estimate(d)) / 1024.0);
    // --strokes 0 is accepted, hence the guard on the division.
    fmt::print("convert_ms={:.1f} strokes_ms={:.1f} per_stroke_ms={:.3f}\n", milliseconds(t1 - t0), milliseconds(t2 - t1),
               o.strokes ? milliseconds(t2 - t1) / static_cast<double>(o.strokes) : 0.0);
    fmt::print("peak_rss_mib={:.1f}\n", peak_rss_mib());
    return 0;
}


// The PNGs of the folder in name order.
std::vector<std::filesystem::path> picture_files(const Options& o, std::size_t at_least) {
    if (o.pictures.empty()) fail("which --pictures folder? (bench/docbench_pictures.sh makes one)");
    std::vector<std::filesystem::path> files;
    // With this error code a folder that can't be opened gives an empty range instead of an
    // exception; the loop then does nothing and the check after it reports the reason.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(o.pictures, error)) {
        // The match is exact, so a file ending in .PNG isn't counted.
        if (entry.path().extension() == ".png") files.push_back(entry.path());
    }
    if (error) fail(fmt::format("can't list {}: {}", o.pictures, error.message()));
    // A directory is listed in no fixed order. Sorting makes each run replace the pictures in the
    // same order, and settles which two files run_alternate takes.
    std::sort(files.begin(), files.end());
    if (files.size() < at_least) fail(fmt::format("{} holds {} PNGs, {} wanted", o.pictures, files.size(), at_least));
    return files;
}

// Decodes anew and wraps the result in a new shared picture at each call, so reading one file
// twice gives two separate pictures with equal pixels. A file that can't be decoded ends the
// program.
SourcePicture read_source(const std::filesystem::path& path) {
    Result<DecodedPicture> picture = decode_picture_file(path);
    if (!picture) fail(engine_error_display(picture.error()));
    return {path.filename().string(), path.string(), std::make_shared<const DecodedPicture>(std::move(*picture))};
}

// Counts the undo steps that carry a source, as against those that hold other changes only.
std::size_t source_steps(const Document& d) {
    return static_cast<std::size_t>(std::count_if(d.undo.begin(), d.undo.end(), [](const HistoryStep& s) { return s.source.has_value(); }));
}

void print_history(const Document& d, double ms) {
    fmt::print("steps={} source_steps={} history_estimate_mib={:.1f} total_ms={:.1f}\n", d.undo.size(), source_steps(d),
               static_cast<double>(history_memory_estimate(d)) / 1048576.0, ms);
    fmt::print("peak_rss_mib={:.1f}\n", peak_rss_mib());
}

int run_replace(const Options& o) {
    const std::vector<std::filesystem::path> files = picture_files(o, 1);
    Document d = document_new(Mode::koala);
    const auto t0 = Clock::now();
    // The total time includes decoding each file, not just the replacement.
    for (const std::filesystem::path& file : files) document_replace_source(d, read_source(file), "Open source");
    print_history(d, milliseconds(Clock::now() - t0));
    return 0;
}

int run_alternate(const Options& o) {
    const std::vector<std::filesystem::path> files = picture_files(o, 2);
    // The default of Options is meant for strokes; here each repeat decodes a whole picture, so
    // 100 are made unless --repeat says otherwise.
    const std::size_t repeat = o.repeat_given ? o.repeat : 100;
    Document d = document_new(Mode::koala);
    const auto t0 = Clock::now();
    // i % 2 gives files 0, 1, 0, 1 and so on. Since each is decoded again, the history is handed
    // equal pixels in new memory and can't recognise a repeated picture by its pointer.
    for (std::size_t i = 0; i < repeat; ++i) document_replace_source(d, read_source(files[i % 2]), "Open source");
    print_history(d, milliseconds(Clock::now() - t0));
    return 0;
}

int run_tone(const Options& o) {
    const std::size_t repeat = o.repeat_given ? o.repeat : 1000;
    Document d = document_new(Mode::koala);
    d.source = SourcePicture{"synthetic", std::nullopt, synthetic_source(640 * 480)};
    // All the settings are built before the clock starts, so the loop below times the document's
    // handling of them and not their copying from the document.
    std::vector<Settings> records(repeat, d.settings.get());
    // Brightness climbs in steps of 0.001 from 0 to 0.199 and starts again: i = 250 gives 0.05.
    // Neighbouring calls therefore differ, as those of a moving slider do.
    for (std::size_t i = 0; i < repeat; ++i) records[i].tone.brightness = static_cast<float>(i % 200) / 1000.0f;
    const auto t0 = Clock::now();
    // The last argument asks for merging; the printed count of steps shows how far the calls were
    // joined into one.
    for (Settings& s : records) document_set_settings(d, std::move(s), "Settings", true);
    const double ms = milliseconds(Clock::now() - t0);
    fmt::print("calls={} steps={} total_ms={:.3f} per_call_us={:.3f}\n", repeat, d.undo.size(), ms,
               ms * 1000.0 / static_cast<double>(repeat));
    return 0;
}

int run_resize(const Options& o) {
    const std::size_t repeat = o.repeat_given ? o.repeat : 50;
    std::vector<double> times;
    std::uint64_t kept = 0;
    for (std::size_t r = 0; r < repeat; ++r) {
        // Halving changes the document, so each repeat builds a new one, and all that setup stays
        // outside the timed span.
        Document d = document_new(Mode::hires16);
        d.source = SourcePicture{"synthetic", std::nullopt, synthetic_source(640 * 400)};
        const std::uint64_t w = d.settings->w;
        const std::uint64_t h = d.settings->h;
        for (std::size_t i = 0; i < d.sketch.pixel_count(); ++i) {
            d.sketch.rgba[4 * i] = static_cast<std::uint8_t>(i);
            // Full alpha on every pixel is what makes the whole sketch count as painted; the red
            // above only varies the content.
            d.sketch.rgba[4 * i + 3] = 255;
        }
        // Colours stay within 0 to 15, clear of the 255 that means no edit: pixel 10 gets 10 and
        // pixel 20 gets 4.
        for (std::size_t i = 0; i < d.edits.pixels.size(); i += 10) d.edits.pixels[i] = static_cast<std::uint8_t>(i % 16);
        for (const char* name : {"one", "two", "three"}) {
            std::vector<std::uint8_t> mask(w * h, 0);
            // The second letter picks the start: n of "one" gives 0, w of "two" 1 and h of "three"
            // 2. With a step of 3 the masks don't overlap, and together they cover each pixel
            // once.
            for (std::size_t i = name[1] == 'n' ? 0 : name[1] == 'w' ? 1 : 2; i < mask.size(); i += 3) mask[i] = 1;
            if (!document_save_selection(d, name, w, h, 1, 1, mask)) fail("a selection was refused");
        }
        Settings half = d.settings.get();
        half.w = w / 2;
        half.h = h / 2;
        const auto t0 = Clock::now();
        const SettingsChange change = document_set_settings(d, std::move(half), "Size", false);
        times.push_back(milliseconds(Clock::now() - t0));
        // Each repeat starts from the same document, so the value of the last one speaks for all.
        kept = change.edited_after;
    }
    const Spread s = spread(times);
    // The sizes in this line are fixed text, not read from the document, so they have to be
    // changed by hand along with the mode or the halving.
    fmt::print("size=320x200->160x100 edits_kept={} first_ms={:.3f} median_ms={:.3f} worst_ms={:.3f}\n", kept, times[0],
               s.median, s.worst);
    return 0;
}

int run_recolor(const Options& o) {
    const std::size_t repeat = o.repeat_given ? o.repeat : 50;
    // 1000 is the number of 4 × 8 cells in a 160 × 200 picture, 40 across and 25 down; a higher
    // --pixels would put edits past its end.
    const std::size_t cells = o.pixels_given ? std::min<std::size_t>(o.pixels, 1000) : 500;
    Document base = document_new(Mode::koala);
    base.source = SourcePicture{"synthetic", std::nullopt, synthetic_source(640 * 480)};
    if (const Result<const Conversion*> c = document_conversion(base); !c) fail(engine_error_display(c.error()));
    std::vector<PaintPixel> stroke;
    for (std::size_t c = 0; c < cells; ++c) {
        // Cells are numbered row by row, 40 to a row: c = 45 is column 5 of row 1, so x0 = 20 and
        // y0 = 8.
        const std::size_t x0 = (c % 40) * 4;
        const std::size_t y0 = (c / 40) * 8;
        for (std::uint8_t k = 0; k < 5; ++k) {
            // Goes down the cell one row per colour, and k % 4 brings the fifth pixel back to the
            // first column, as a cell is four wide. The colours are 1, 4, 7, 10 and 13. For c = 45
            // and k = 2 the index is (8 + 2) × 160 + 20 + 2 = 1622, with colour 7.
            stroke.push_back({static_cast<std::uint32_t>((y0 + k) * 160 + x0 + k % 4), static_cast<std::uint8_t>(k * 3 + 1)});
        }
    }
    document_apply_edits(base, "Paint", stroke);
    std::vector<double> times;
    RecolorResult result;
    Document& d = base;
    for (std::size_t r = 0; r < repeat; ++r) {
        const auto t0 = Clock::now();
        const Result<RecolorResult> got = document_recolor_clashes(d, "Recolor clashing cells");
        times.push_back(milliseconds(Clock::now() - t0));
        if (!got) fail(engine_error_display(got.error()));
        // Kept outside the loop for the final print. When nothing was recoloured the undo below is
        // skipped, since it would reach the Paint step that made the clashes.
        result = *got;
        // Undoing keeps the cached conversion: every run starts from the clashing edits.
        if (result.recolored > 0 && !document_undo(d)) fail("the recolouring recorded no step");
    }
    const Spread s = spread(times);
    fmt::print("cells={} over_limit={} recolored={} first_ms={:.3f} median_ms={:.3f} worst_ms={:.3f}\n", cells,
               result.over_limit, result.recolored, times[0], s.median, s.worst);
    return 0;
}

// Each mode is measured once and the list of modes is fixed, so --mode, --repeat and --pixels
// change nothing here.
int run_refine(const Options& o) {
    const SharedPicture source = synthetic_source(640 * 480);
    fmt::print("{:<12} {:>12} {:>12}\n", "mode", "fast ms", "refine ms");
    for (Mode mode : {Mode::hires, Mode::koala, Mode::hiresfli, Mode::koalafli, Mode::afli, Mode::fli, Mode::koalascpu}) {
        Document d = document_new(mode);
        d.source = SourcePicture{"synthetic", std::nullopt, source};
        const auto t0 = Clock::now();
        // The document is new and has no conversion yet, so this call does the full work. It also
        // has to come before the refinement, whose time would otherwise include it.
        const Result<const Conversion*> fast = document_conversion(d);
        const auto t1 = Clock::now();
        const std::string_view key = kModeKeys[static_cast<std::size_t>(mode)];
        if (!fast) {
            fmt::print("{:<12} {}\n", key, engine_error_display(fast.error()));
            continue;
        }
        // Three outcomes: an error ends the run, false means that the fast result was left as it
        // was and marks the line "(not refined)", and true is a plain line.
        const Result<bool> refined = document_refine(d);
        const auto t2 = Clock::now();
        if (!refined) fail(engine_error_display(refined.error()));
        fmt::print("{:<12} {:>12.1f} {:>12.1f}{}\n", key, milliseconds(t1 - t0), milliseconds(t2 - t1),
                   *refined ? "" : " (not refined)");
    }
    (void)o;
    fmt::print("peak_rss_mib={:.1f}\n", peak_rss_mib());
    return 0;
}

// A private scratch folder for the file scenarios.
std::filesystem::path scratch_folder() {
    // mkdtemp overwrites the six X's in place with a unique ending, so the pattern must be a
    // writable string that ends in them. The folder it makes is open to its owner only.
    std::string pattern = (std::filesystem::temp_directory_path() / "vardello-docbench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) fail("no scratch folder");
    return pattern;
}

// Builds the document that run_project saves and opens, in its typical or its worst form. The
// source has to exist as a file first, because the document records its path as well as its
// pixels.
Document project_document(const std::filesystem::path& source, bool worst) {
    Document d = document_new(Mode::hires);
    auto picture = decode_picture_file(source);
    if (!picture) fail(engine_error_display(picture.error()));
    d.source = SourcePicture{"source.png", source.string(), std::make_shared<const DecodedPicture>(std::move(*picture))};
    // A fixed seed gives the same document in each run, so byte counts and times can be compared
    // between runs.
    std::mt19937 rng(7);
    const std::size_t n = d.edits.pixels.size();
    if (worst) {
        // Even pixels have no edit and odd ones have an odd colour, so no two neighbours in index
        // order are equal and no run is longer than one pixel.
        for (std::size_t i = 0; i < n; ++i) d.edits.pixels[i] = static_cast<std::uint8_t>(i % 2 == 0 ? 255 : i % 16);
        for (std::size_t i = 0; i < d.sketch.pixel_count(); ++i) {
            for (std::size_t k = 0; k < 3; ++k) d.sketch.rgba[4 * i + k] = static_cast<std::uint8_t>(rng());
            // Gives 1 to 255, so no sketch pixel is fully transparent and each one's random colour
            // counts.
            d.sketch.rgba[4 * i + 3] = static_cast<std::uint8_t>(rng() % 255 + 1);
        }
        for (const char* name : {"a", "b", "c", "d"}) {
            std::vector<std::uint8_t> mask(1024 * 1024);
            // Column plus row, odd or even: i = 1024 is column 0 of row 1 and gives 1, while i =
            // 1025 is column 1 of row 1 and gives 0. The masks have a size of their own, unrelated
            // to the document's.
            for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = static_cast<std::uint8_t>(((i % 1024) + (i / 1024)) % 2);
            if (!document_save_selection(d, name, 1024, 1024, 1, 1, mask)) fail("a selection was refused");
        }
    } else {
        // The draws may hit a pixel twice, so 10,000 is the most that end up edited.
        for (std::size_t i = 0; i < 10000; ++i) d.edits.pixels[rng() % n] = static_cast<std::uint8_t>(rng() % 16);
        for (std::size_t i = 0; i < 2000; ++i) {
            const std::size_t at = rng() % d.sketch.pixel_count();
            d.sketch.rgba[4 * at] = 200;
            d.sketch.rgba[4 * at + 3] = 255;
        }
        for (const char* name : {"one", "two", "three"}) {
            std::vector<std::uint8_t> mask(d.settings->w * d.settings->h, 0);
            // A block 100 rows high whose left edge comes from the name's second letter: 40 + 110
            // = 150 for "one", 159 for "two" and 144 for "three". The selections thus overlap but
            // are 50, 41 and 56 pixels wide.
            for (std::size_t y = 20; y < 120; ++y)
                for (std::size_t x = 40 + name[1]; x < 200; ++x) mask[y * d.settings->w + x] = 1;
            if (!document_save_selection(d, name, d.settings->w, d.settings->h, 1, 1, mask)) fail("a selection was refused");
        }
    }
    return d;
}

// Writes a source PNG into a scratch folder, times its decoding alone, then times text, save and
// open for both forms of the document.
int run_project(const Options& o) {
    const std::size_t repeat = o.repeat_given ? o.repeat : 20;
    const std::filesystem::path folder = scratch_folder();
    const SharedPicture picture = synthetic_source(320 * 200);
    std::vector<std::uint8_t> rgb;
    // Drops every fourth byte, the alpha, as the PNG is written from three bytes a pixel.
    for (std::size_t i = 0; i < picture->pixels.size(); i += 4)
        rgb.insert(rgb.end(), picture->pixels.begin() + static_cast<std::ptrdiff_t>(i),
                   picture->pixels.begin() + static_cast<std::ptrdiff_t>(i + 3));
    auto png = write_png(picture->width, picture->height, rgb, std::nullopt);
    if (!png) fail("the source PNG");
    const std::filesystem::path source = folder / "source.png";
    if (!write_file_atomically(source.string(), std::string_view(reinterpret_cast<const char*>(png->data()), png->size())))
        fail("the source PNG couldn't be written");
    std::vector<double> decode;
    // Opening a project decodes its source too, so this separate figure lets a reader take that
    // share off the open times.
    for (std::size_t r = 0; r < repeat; ++r) {
        const auto t0 = Clock::now();
        if (!decode_picture_file(source)) fail("decode");
        decode.push_back(milliseconds(Clock::now() - t0));
    }
    const Spread d = spread(decode);
    fmt::print("source {}x{} decode median_ms={:.3f} worst_ms={:.3f}\n", picture->width, picture->height, d.median, d.worst);
    for (const bool worst : {false, true}) {
        Document doc = project_document(source, worst);
        const std::string file = (folder / "p.vardello").string();
        std::vector<double> save, open, text;
        std::size_t bytes = 0;
        for (std::size_t r = 0; r < repeat; ++r) {
            auto t0 = Clock::now();
            // Timed apart from the save, to show how much of a save goes into making the text and
            // how much into putting it on disk.
            if (project_text(doc, file).empty()) fail("text");
            text.push_back(milliseconds(Clock::now() - t0));
            t0 = Clock::now();
            // Each repeat saves to the same path: the first creates the file and the later ones
            // replace it.
            if (!document_save_project(doc, file)) fail("save");
            save.push_back(milliseconds(Clock::now() - t0));
            t0 = Clock::now();
            auto opened = read_project(file);
            open.push_back(milliseconds(Clock::now() - t0));
            // Checked after the clock is read. A project that opens but carries a note ends the
            // run too, so the printed times come from plain openings only.
            if (!opened || opened->note) fail("open");
            bytes = std::filesystem::file_size(file);
        }
        const Spread s = spread(save), p = spread(open), t = spread(text);
        fmt::print("{:<8} bytes={} save median_ms={:.3f} worst_ms={:.3f} (text alone median_ms={:.3f}) "
                   "open (decode included) median_ms={:.3f} worst_ms={:.3f}\n",
                   worst ? "worst" : "typical", bytes, s.median, s.worst, t.median, p.median, p.worst);
    }
    std::filesystem::remove_all(folder);
    return 0;
}

// Fills the file with 100 presets untimed, then times single saves through the same cache.
int run_presets(const Options& o) {
    const std::size_t repeat = o.repeat_given ? o.repeat : 50;
    const std::filesystem::path folder = scratch_folder();
    PresetsCache cache((folder / "presets.json").string());
    const std::vector<PresetGroup> all{PresetGroup::adjust, PresetGroup::dither, PresetGroup::colors, PresetGroup::framing,
                                       PresetGroup::format};
    for (std::size_t i = 0; i < 100; ++i)
        if (!save_preset(cache, settings_default(), fmt::format("Preset {}", i), all)) fail("a preset");
    std::vector<double> times;
    for (std::size_t r = 0; r < repeat; ++r) {
        const auto t0 = Clock::now();
        // r % 100 returns to names already saved, so r = 130 writes "Preset 30" again and no new
        // name joins the file however many repeats are asked for.
        if (!save_preset(cache, settings_default(), fmt::format("Preset {}", r % 100), all)) fail("a preset");
        times.push_back(milliseconds(Clock::now() - t0));
    }
    const Spread s = spread(times);
    fmt::print("presets=100 bytes={} change median_ms={:.3f} worst_ms={:.3f}\n",
               std::filesystem::file_size(folder / "presets.json"), s.median, s.worst);
    std::filesystem::remove_all(folder);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    // hardware_concurrency may return 0 when the number isn't known; the maximum with 1 still
    // gives one worker.
    const std::size_t threads = options.threads == 0 ? std::max(1u, std::thread::hardware_concurrency()) : options.threads;
    fmt::print("scenario={} threads={}\n", options.scenario, threads);
    // The whole scenario runs inside the thread limit, setup included, and its return value
    // becomes the exit status.
    return vardello::parallel::with_threads(threads, [&] {
        const std::string& s = options.scenario;
        if (s == "stroke") return run_stroke(options);
        if (s == "history") return run_history(options);
        if (s == "replace") return run_replace(options);
        if (s == "alternate") return run_alternate(options);
        if (s == "tone") return run_tone(options);
        if (s == "resize") return run_resize(options);
        if (s == "recolor") return run_recolor(options);
        if (s == "project") return run_project(options);
        if (s == "presets") return run_presets(options);
        // What is left is refine: parse has let through only its ten names, and the nine others
        // are tested above.
        return run_refine(options);
    });
}
