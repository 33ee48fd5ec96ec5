/*
 * Translates between JSON and the CRT simulation. A request is read into a chip, clamped options
 * and a border colour, with defaults for whatever is missing. The reply side prepares the shown
 * picture, draws it into a fresh frame, simulates the signal and returns a JSON description beside
 * the raw bytes. Reading reports failures as text through std::expected.
 */
#include "crt/exchange.hpp"

#include <chrono>
#include <cmath>
#include <optional>

#include "base/error.hpp"

namespace vardello::json {

const RecordDescription<crt::SignalOptions>& Record<crt::SignalOptions>::description() {
    using crt::SignalOptions;
    static const Member<SignalOptions> members[] = {
        member<&SignalOptions::connection>("connection"),
        member<&SignalOptions::decoder>("decoder"),
        member<&SignalOptions::chroma>("chroma"),
        member<&SignalOptions::delay_line>("delayLine"),
        member<&SignalOptions::phase_error>("phaseError"),
        member<&SignalOptions::saturation>("saturation"),
        member<&SignalOptions::brightness>("brightness"),
        member<&SignalOptions::contrast>("contrast"),
    };
    // Stops the build if a member is added here without raising the limit on the array form's
    // values.
    static_assert(std::size(members) == crt::kSignalOptionValues);
    static const RecordDescription<SignalOptions> d{"SignalOptions", members};
    return d;
}

} // namespace vardello::json

namespace vardello::crt {

namespace {

// Returns a reference either into the arguments or to a static null, so the arguments must outlive
// its use. A missing key and arguments that are no object look the same to the reader: null.
const nlohmann::json& argument(const nlohmann::json& arguments, const char* key) {
    static const nlohmann::json null_value;
    if (!arguments.is_object()) return null_value;
    const auto it = arguments.find(key);
    return it == arguments.end() ? null_value : *it;
}

template <class T>
std::expected<std::optional<T>, std::string> read_optional(const nlohmann::json& arguments, const char* key) {
    auto read = json::from_value<std::optional<T>>(argument(arguments, key));
    if (!read) return std::unexpected(std::string(key) + ": " + engine_error_display(read.error()));
    return std::move(*read);
}

// JSON has no notation for NaN or infinity, so such values are put in as null explicitly.
nlohmann::json finite_or_null(double value) { return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(); }

} // namespace

std::expected<SignalRequest, std::string> read_signal_request(const nlohmann::json& arguments) {
    SignalRequest request;
    auto vic = read_optional<VicChip>(arguments, "vic");
    if (!vic) return std::unexpected(vic.error());
    request.vic = vic->value_or(VicChip::mos6569);
    auto options = read_optional<SignalOptions>(arguments, "options");
    if (!options) return std::unexpected(options.error());
    // Clamping happens after the defaults are filled in, so both given and default options end up
    // within the ranges the simulation is handed.
    request.options = clamp_signal_options(options->value_or(SignalOptions{}));
    auto border = read_optional<std::uint8_t>(arguments, "border");
    if (!border) return std::unexpected(border.error());
    // Any 8-bit value is accepted here; crt_signal_reply reduces it modulo 16.
    request.border = border->value_or(0);
    return request;
}

nlohmann::json signal_description(const CrtSignal& s, double ms) {
    nlohmann::json out = nlohmann::json::object();
    out["standard"] = s.ntsc ? "ntsc" : "pal";
    // The chip's enum value is the index into the key list; at() throws if it lies outside.
    out["vic"] = std::string(kVicChipKeys.at(static_cast<std::size_t>(s.chip)));
    out["samples"] = std::uint64_t{s.samples};
    out["lines"] = std::uint64_t{s.rows};
    out["frames"] = std::uint64_t{s.frames};
    out["samplesPerPixel"] = finite_or_null(s.samples_per_pixel);
    out["sampleOffset"] = finite_or_null(s.sample_offset);
    out["pixelAspect"] = finite_or_null(s.pixel_aspect);
    out["screenW"] = std::uint64_t{s.screen_w};
    out["screenH"] = std::uint64_t{s.screen_h};
    out["topRaster"] = std::uint32_t{s.top_raster};
    out["visX"] = std::int32_t{s.vis_x};
    out["visW"] = std::uint64_t{s.vis_w};
    out["x0"] = std::int32_t{s.x0};
    out["windowX"] = std::int32_t{s.window_x};
    out["windowY"] = std::int32_t{s.window_y};
    out["picture"] = nlohmann::json::array({s.placement.x, s.placement.y, s.placement.w, s.placement.h});
    out["frameHz"] = finite_or_null(s.frame_hz);
    out["fscMhz"] = finite_or_null(s.fsc_mhz);
    out["sampleRateMhz"] = finite_or_null(s.sample_rate_mhz);
    out["ms"] = finite_or_null(ms);
    return out;
}

SignalReply crt_signal_reply(const SignalRequest& request, const IndexImage& shown, const nlohmann::json& report,
                             Mode mode, OptionalColour background, const Rgb16& palette) {
    const CrtPicture prepared = prepare_crt_picture(shown, mode, background, report);
    // The clock starts after the picture has been prepared, so that step is not part of the
    // reported time.
    const auto start = std::chrono::steady_clock::now();
    // The frame must exist before the picture is placed, and the picture must be in it before the
    // simulation reads it. A border of 17 becomes colour 1.
    VicFrame frame = vic_frame_new(request.vic, static_cast<std::uint8_t>(request.border % 16));
    const Placement placement = place_picture(frame, prepared.picture, prepared.sx, prepared.sy);
    CrtSignal signal = simulate_signal(frame, palette, request.options, placement);
    SignalReply reply;
    // The time is not known yet, so 0 is a placeholder that is overwritten below; this way
    // building the description is itself timed. It also has to come before the bytes are moved out
    // of the signal.
    reply.description = signal_description(signal, 0.0);
    reply.payload = std::move(signal.bytes);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    // Whole seconds and the remaining nanoseconds are converted apart: 1,500,000,000 ns gives 1 +
    // 0.5 s, reported as 1500 ms.
    const double seconds = static_cast<double>(ns / 1000000000) + static_cast<double>(ns % 1000000000) / 1e9;
    reply.description["ms"] = finite_or_null(seconds * 1000.0);
    return reply;
}

} // namespace vardello::crt
