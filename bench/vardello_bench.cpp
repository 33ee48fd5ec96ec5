// vardello-bench: the conversion benchmark. For each picture it decodes once, then converts it
// under the default settings, or settings given as JSON, (with the given overrides) --repeat times
// per mode, from the decoded picture through the prepared source to the solved picture, and
// prints the times, the perceptual error of the result against its working picture and, for the
// modes with a result object, the time of a render; --out writes every export the result can
// have (picture files, raw data and its parts, the data source in each dialect, the PNGs, the C64
// program and its viewer source) and prints the time the program took to build. A measuring
// tool, not part of the application.

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <tbb/info.h>

#include "base/parallel.hpp"
#include "colour/metric.hpp"
#include "convert/convert_picture.hpp"
#include "export/export_target.hpp"
#include "export/options.hpp"
#include "export/picture_data.hpp"
#include "export/targets.hpp"
#include "pipeline/converted_picture.hpp"
#include "pipeline/prepared_source.hpp"
#include "prg/program.hpp"
#include "settings/catalogue.hpp"
#include "settings/normalize.hpp"
#include "settings/settings.hpp"
#include "settings/settings_text.hpp"
#include "source/source.hpp"

namespace {

using namespace vardello;

constexpr std::string_view kUsage =
    "usage: vardello-bench [--mode KEY]... [--quality fast|best] [--dither KEY] [--threads N] [--repeat N] "
    "[--out DIR] [--keep-source] [--settings JSON] PICTURE...\n"
    "--threads is at most the machine's hardware threads (all of them when it is left out).\n"
    "--keep-source prepares the source once per mode, as the document keeps it, and times the conversion\n"
    "entry alone; without it every conversion starts from the decoded picture.\n"
    "--settings takes settings in their JSON form, as text (starting with { or [) or as the path of a file\n"
    "holding them; members left out take their defaults. Without --mode it measures the settings' own format.\n"
    "The settings' own format converts at their w and h, any other mode at its working size; --quality and\n"
    "--dither override the settings' own.\n"
    "Each line gives the median, least and processor time of the repeats, the first conversion's time apart\n"
    "(first_ms; the process's first for the first mode of the first picture) and, with --repeat above 1, the\n"
    "median of the repeats after it (warm_median_ms), and the processor time and page faults of both\n"
    "(first_cpu_ms, warm_cpu_ms, first_faults, warm_faults).\n";

// The modes that convert end to end today, measured when no --mode is given.
constexpr Mode kDefaultModes[] = {Mode::hires,     Mode::koala,    Mode::hiresspr, Mode::koalaspr,  Mode::hiresfli,
                                   Mode::koalafli,  Mode::hires16,  Mode::chunky160, Mode::chunky80, Mode::hires240,
                                   Mode::mixed,     Mode::hireschars, Mode::mcchars, Mode::ecmchars, Mode::ecm,
                                   Mode::afli,      Mode::fli,      Mode::sprites,  Mode::koalascpu};

std::size_t hardware_threads() { return std::max<std::size_t>(1, std::thread::hardware_concurrency()); }

struct Options {
    std::vector<Mode> modes;
    std::optional<Quality> quality;
    std::optional<DitherMethod> dither;
    std::optional<Settings> settings;
    std::size_t threads = 0;
    std::size_t repeat = 5;
    std::optional<std::filesystem::path> out;
    bool keep_source = false;
    std::vector<std::filesystem::path> pictures;
};

template <class Enum, std::size_t N>
std::optional<Enum> key_value(const std::array<std::string_view, N>& keys, std::string_view text) {
    for (std::size_t i = 0; i < N; ++i) {
        if (keys[i] == text) return static_cast<Enum>(i);
    }
    return std::nullopt;
}

std::optional<std::size_t> count_value(std::string_view text) {
    if (text.empty() || text.size() > 6) return std::nullopt;
    std::size_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    return n;
}

[[noreturn]] void fail(const std::string& message) {
    fmt::print(stderr, "vardello-bench: {}\n{}", message, kUsage);
    std::exit(2);
}

[[noreturn]] void refuse_settings(const std::string& message) {
    fmt::print(stderr, "vardello-bench: --settings: {}\n", message);
    std::exit(2);
}

// The settings of --settings: JSON text when it starts with a bracket or brace, else a file's
// contents; read as a project file's settings are, over the defaults.
Settings settings_argument(std::string_view argument) {
    const std::size_t first = argument.find_first_not_of(" \t\r\n");
    std::string text;
    if (first != std::string_view::npos && (argument[first] == '{' || argument[first] == '[')) {
        text = argument;
    } else {
        const std::filesystem::path path(argument);
        constexpr std::uintmax_t kMaxBytes = 512u << 20;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) refuse_settings(fmt::format("{} is not a file", path.string()));
        const std::uintmax_t size = std::filesystem::file_size(path, ec);
        if (ec || size > kMaxBytes) refuse_settings(fmt::format("{} is too large or unreadable", path.string()));
        std::ifstream in(path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in && !in.eof()) refuse_settings(fmt::format("couldn't read {}", path.string()));
    }
    json::TextReader reader(text);
    Result<Settings> settings = settings_from_json(reader);
    if (settings) {
        if (auto end = reader.end_document(); !end) settings = std::unexpected(end.error());
    }
    if (!settings) refuse_settings(engine_error_display(settings.error()));
    return *settings;
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const auto value = [&]() -> std::string_view {
            if (i + 1 >= argc) fail(fmt::format("{} needs a value", arg));
            return argv[++i];
        };
        if (arg == "--mode") {
            const std::string_view v = value();
            const auto mode = key_value<Mode>(kModeKeys, v);
            if (!mode) fail(fmt::format("unknown mode {}", v));
            o.modes.push_back(*mode);
        } else if (arg == "--quality") {
            const std::string_view v = value();
            const auto q = key_value<Quality>(kQualityKeys, v);
            if (!q) fail(fmt::format("unknown quality {}", v));
            o.quality = *q;
        } else if (arg == "--dither") {
            const std::string_view v = value();
            const auto d = key_value<DitherMethod>(kDitherMethodKeys, v);
            if (!d) fail(fmt::format("unknown dither method {}", v));
            o.dither = *d;
        } else if (arg == "--threads" || arg == "--repeat") {
            const std::string_view v = value();
            const auto n = count_value(v);
            if (!n || *n == 0) fail(fmt::format("{} needs a whole number from 1, not {}", arg, v));
            // More workers than the machine runs at once only measure the scheduler (and each
            // costs a stack).
            const std::size_t most = hardware_threads();
            if (arg == "--threads" && *n > most)
                fail(fmt::format("--threads goes up to the machine's {} hardware threads, not {}", most, v));
            (arg == "--threads" ? o.threads : o.repeat) = *n;
        } else if (arg == "--out") {
            o.out = std::filesystem::path(value());
        } else if (arg == "--settings") {
            o.settings = settings_argument(value());
        } else if (arg == "--keep-source") {
            o.keep_source = true;
        } else if (arg == "--help" || arg == "-h") {
            fmt::print("{}", kUsage);
            std::exit(0);
        } else if (arg.starts_with("--")) {
            fail(fmt::format("unknown option {}", arg));
        } else {
            o.pictures.emplace_back(arg);
        }
    }
    if (o.pictures.empty()) fail("no picture given");
    if (o.modes.empty() && o.settings) o.modes.push_back(o.settings->format);
    if (o.modes.empty()) o.modes.assign(std::begin(kDefaultModes), std::end(kDefaultModes));
    return o;
}

NormalizedSettings settings_for(const Options& o, Mode mode) {
    Settings s = o.settings.value_or(settings_default());
    // Settings given for this very mode keep their working size; any other mode gets its own.
    if (!o.settings || o.settings->format != mode) {
        const ModeInfo& info = mode_info(mode);
        s.format = mode;
        s.w = info.w;
        s.h = info.h;
    }
    if (o.quality) s.quality = *o.quality;
    if (o.dither) s.dither.method = *o.dither;
    return normalize_settings(s);
}

bool write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

// The processor time of every thread of the process so far, in milliseconds: on a busy machine the
// wall time of a run says little, this says what the run itself cost.
double process_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The process's page faults so far (minor and major): a first conversion's extra cost on a virtual
// machine is mostly memory touched for the first time.
double process_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_minflt + usage.ru_majflt);
}

double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

double elapsed_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// Every export the catalogue lists for the conversion, each under its proposed file name with the
// stem "{picture}.{mode}": the viewer source in ACME, the data source once per dialect (the
// dialect's key added to the stem), the on-screen PNG at 1x. Prints the program's build time.
bool write_exports(const std::filesystem::path& folder, const std::filesystem::path& file, std::string_view key,
                   const Conversion& conversion) {
    bool ok = true;
    const std::string picture = file.filename().string();
    const std::string stem = fmt::format("{}.{}", file.stem().string(), key);
    const auto report = [&](const Result<std::vector<std::uint8_t>>& bytes, const std::string& name) {
        const std::filesystem::path path = folder / name;
        if (!bytes) {
            fmt::print(stderr, "{} {} {}: {}\n", picture, key, name, engine_error_display(bytes.error()));
            ok = false;
        } else if (!write_file(path, *bytes)) {
            fmt::print(stderr, "couldn't write {}\n", path.string());
            ok = false;
        }
    };
    const Result<std::vector<std::uint8_t>> data = conversion.picture->data(conversion.indexes);
    const std::span<const std::uint8_t> data_bytes = data ? std::span<const std::uint8_t>(*data) : std::span<const std::uint8_t>();
    for (const ExportTarget& target : list_export_targets(conversion, conversion.indexes)) {
        ExportOptions options{.scale = 1, .aspect = Aspect::square};
        if (target.id == "asm") {
            for (std::size_t d = 0; d < kAsmDialectKeys.size(); ++d) {
                options.asm_ = static_cast<AsmDialect>(d);
                const std::string name =
                    export_file_name(conversion, target.id, fmt::format("{}.{}", stem, kAsmDialectKeys[d]), data_bytes);
                report(export_target(conversion, conversion.indexes, target.id, options), name);
            }
            continue;
        }
        const std::string name = export_file_name(conversion, target.id, stem, data_bytes);
        options.asm_ = AsmDialect::acme;
        options.file = name;
        const auto start = std::chrono::steady_clock::now();
        const Result<std::vector<std::uint8_t>> bytes = export_target(conversion, conversion.indexes, target.id, options);
        if (target.id == "prg" && bytes)
            fmt::print("{} {} program_ms={:.2f} prg_bytes={}\n", picture, key, elapsed_ms(start), bytes->size());
        report(bytes, name);
    }
    // The shape a charset logo was read by (alpha, dark or light letters).
    if (conversion.picture) {
        const nlohmann::json shape = conversion.picture->render(conversion.indexes).report;
        if (shape.is_object() && shape.contains("shape") && shape["shape"].is_string())
            fmt::print("{} {} shape={}\n", picture, key, shape["shape"].get<std::string>());
    }
    return ok;
}

int run(const Options& o) {
    int status = 0;
    for (const std::filesystem::path& file : o.pictures) {
        Result<DecodedPicture> read = decode_picture_file(file);
        if (!read) {
            fmt::print(stderr, "{}: {}\n", file.string(), engine_error_display(read.error()));
            status = 1;
            continue;
        }
        // Shared, as the document holds it: a prepared source that keeps the picture whole borrows it.
        const auto decoded = std::make_shared<const DecodedPicture>(std::move(*read));
        for (Mode mode : o.modes) {
            const NormalizedSettings s = settings_for(o, mode);
            std::vector<double> times;
            std::vector<double> cpu_times;
            std::vector<double> faults;
            std::optional<Conversion> last;
            std::optional<PreparedSource> kept;
            if (o.keep_source) kept = prepare_source(decoded, s, std::nullopt);
            for (std::size_t r = 0; r < o.repeat; ++r) {
                const auto start = std::chrono::steady_clock::now();
                const double cpu_start = process_cpu_ms();
                const double faults_start = process_faults();
                Result<Conversion> converted = [&] {
                    if (kept) return convert_picture(s, &*kept);
                    const PreparedSource prepared = prepare_source(decoded, s, std::nullopt);
                    return convert_picture(s, &prepared);
                }();
                times.push_back(elapsed_ms(start));
                cpu_times.push_back(process_cpu_ms() - cpu_start);
                faults.push_back(process_faults() - faults_start);
                if (!converted) {
                    fmt::print(stderr, "{} {}: {}\n", file.filename().string(), kModeKeys[static_cast<std::size_t>(mode)],
                               engine_error_display(converted.error()));
                    status = 1;
                    break;
                }
                last = std::move(*converted);
            }
            if (!last) continue;
            const double median = median_of(times);
            const double min_ms = *std::min_element(times.begin(), times.end());
            const ModeInfo& info = mode_info(mode);
            const float error = palette_error(last->target, last->indexes, last->palette,
                                              static_cast<std::uint32_t>(info.px[0]),
                                              static_cast<std::uint32_t>(info.px[1]));
            const std::string_view key = kModeKeys[static_cast<std::size_t>(mode)];
            // The first conversion apart (the process's first, for the first mode of the first
            // picture: tables built and memory touched for the first time), and the median of the
            // warm ones after it.
            // Processor time apart too: on a busy machine it says what the first conversion itself cost.
            const std::string warm =
                times.size() > 1
                    ? fmt::format(" warm_median_ms={:.2f} warm_cpu_ms={:.2f} warm_faults={:.0f}",
                                  median_of(std::vector<double>(times.begin() + 1, times.end())),
                                  median_of(std::vector<double>(cpu_times.begin() + 1, cpu_times.end())),
                                  median_of(std::vector<double>(faults.begin() + 1, faults.end())))
                    : std::string();
            fmt::print("{} {} {} {} median_ms={:.2f} min_ms={:.2f} cpu_ms={:.2f} first_ms={:.2f} first_cpu_ms={:.2f} first_faults={:.0f}{} "
                       "palette_error={:.4f}\n",
                       file.filename().string(), key, kQualityKeys[static_cast<std::size_t>(s->quality)],
                       kDitherMethodKeys[static_cast<std::size_t>(s->dither.method)], median, min_ms, median_of(cpu_times),
                       times.front(), cpu_times.front(), faults.front(), warm, error);
            // The render of the result object, after a first one has filled what it caches for
            // the process (a viewer's measured frame use).
            if (last->picture) {
                (void)last->picture->render(last->indexes);
                std::vector<double> render_times;
                for (std::size_t r = 0; r < o.repeat; ++r) {
                    const auto render_start = std::chrono::steady_clock::now();
                    (void)last->picture->render(last->indexes);
                    render_times.push_back(elapsed_ms(render_start));
                }
                fmt::print("{} {} render_median_ms={:.3f} render_min_ms={:.3f}\n", file.filename().string(), key,
                           median_of(render_times), *std::min_element(render_times.begin(), render_times.end()));
            }
            std::fflush(stdout);
            if (o.out && !write_exports(*o.out, file, key, *last)) status = 1;
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    fmt::print("peak_rss_mb={:.1f}\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    const std::size_t threads =
        options.threads > 0 ? options.threads : static_cast<std::size_t>(tbb::info::default_concurrency());
    try {
        return vardello::parallel::with_threads(threads, [&] { return run(options); });
    } catch (const std::exception& e) {
        fmt::print(stderr, "vardello-bench: {}\n", e.what());
        return 1;
    }
}
