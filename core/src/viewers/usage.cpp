/*
 * Produces the frame-time and sprite-load figures of a viewer and turns them into JSON. For a 1
 * MHz viewer the numbers come from running the program in the emulator, for the raced turbo modes
 * from arithmetic on the line count. Sprite spans are counted per raster line and then joined into
 * bands. The functions share no state; each returns a fresh value that the JSON functions can
 * take.
 */
#include "viewers/usage.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "base/thousands.hpp"
#include "base/white_space.hpp"

namespace vardello {
namespace {

// a * b + c, saturating, 0 when negative.
std::uint64_t kernel_cycles(std::uint64_t line, std::uint64_t lines, std::int64_t addend) {
    // The product must stay below 2^127 to survive the cast to signed. The calls here pass at most
    // 63 * 65 = 4,095 for line, far from that.
    const unsigned __int128 product = static_cast<unsigned __int128>(line) * lines;
    const __int128 sum = static_cast<__int128>(product) + addend;
    if (sum < 0) return 0;
    if (sum > static_cast<__int128>(std::numeric_limits<std::uint64_t>::max())) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(sum);
}

nlohmann::json standard_value(const StandardUse& use) {
    nlohmann::json value = nlohmann::json::object();
    value["frame"] = use.frame;
    value["kernel"] = use.kernel;
    value["left"] = use.left;
    value["vic"] = use.vic;
    return value;
}

} // namespace

ClockUse measure_viewer_timing(std::span<const std::uint8_t> prg, std::string_view text) {
    ClockUse use;
    use.clock = "1 MHz";
    use.per_phi2 = 1;
    use.pal = emu_measure_standard(prg, VideoStandard::pal);
    use.ntsc = emu_measure_standard(prg, VideoStandard::ntsc);
    // The added sentence starts with a space to part it from text; when text is empty the trim
    // takes that space off again.
    use.how = std::string(trim_leading_white_space(
        std::string(text) +
        " Counted by running the viewer's code on a model of the C64: the cycles outside its idle loop are the "
        "kernel's (the VIC's cycles in them too); the idle loop's, less the VIC's, are left."));
    use.whole = use.pal.left == 0 && use.ntsc.left == 0;
    return use;
}

// Any clock but mhz64 is reckoned as 48 MHz. 200 lines at 64 MHz on PAL: 63 * 63 = 3,969 cycles a
// line, 207 lines with the sync, so 207 * 3,969 + 8 = 821,591 kernel cycles. At 48 MHz on NTSC:
// 203 * 3,055 - 5 = 620,160.
ClockUse raced_frame_use(std::uint64_t lines, Clock machine) {
    const bool at64 = machine == Clock::mhz64;
    const std::uint64_t per = at64 ? 63 : 47;
    const std::uint64_t sync = at64 ? 7 : 3;
    const std::int64_t addend = at64 ? 8 : -5;
    // A raster line is 63 phi2 cycles on PAL and 65 on NTSC.
    const std::uint64_t p = per * 63;
    const std::uint64_t q = per * 65;
    // Saturating: only line counts beyond any picture could get near the limit.
    const std::uint64_t counted = lines > std::numeric_limits<std::uint64_t>::max() - sync
                                      ? std::numeric_limits<std::uint64_t>::max()
                                      : lines + sync;

    ClockUse use;
    use.clock = fmt::format("{} MHz", at64 ? 64 : 48);
    use.per_phi2 = per;
    use.pal.frame = per * kPalFrameCycles;
    use.pal.kernel = kernel_cycles(p, counted, addend);
    // The values are unsigned, so a picture that needs more than the frame has to be cut to 0 here
    // instead of wrapping to a huge number.
    use.pal.left = use.pal.frame > use.pal.kernel ? use.pal.frame - use.pal.kernel : 0;
    use.ntsc.frame = per * kNtscFrameCycles;
    use.ntsc.kernel = kernel_cycles(q, counted, addend);
    use.ntsc.left = use.ntsc.frame > use.ntsc.kernel ? use.ntsc.frame - use.ntsc.kernel : 0;
    use.whole = false;
    use.how = fmt::format(
        "Each of the picture's {} lines is a loop exactly a raster line long ({} turbo cycles PAL, {} NTSC), "
        "after a sync of {} lines; the screen is blanked, so the VIC takes nothing. The time from the picture's "
        "end to the next frame's sync is free{}. The kernel's lines include the cycles they wait          for the "
        "line's end: only cycle-exact code could use those.",
        lines, format_thousands(p), format_thousands(q), sync, at64 ? " (the viewer counts it, at $0340)" : "");
    return use;
}

// nlohmann::json keeps an object's keys sorted, so the order of these assignments doesn't show in
// the output.
nlohmann::json clock_use_to_value(const ClockUse& use) {
    nlohmann::json value = nlohmann::json::object();
    value["per_phi2"] = use.per_phi2;
    value["clock"] = use.clock;
    value["pal"] = standard_value(use.pal);
    value["ntsc"] = standard_value(use.ntsc);
    value["whole"] = use.whole;
    value["how"] = use.how;
    return value;
}

nlohmann::json sprite_plan_json(const SpritePlanSummary& summary) {
    nlohmann::json value = nlohmann::json::object();
    value["hardware"] = summary.hardware;
    value["placed"] = summary.placed;
    value["roles"] = summary.roles;
    nlohmann::json bands = nlohmann::json::array();
    for (const SpriteBand& band : summary.bands) bands.push_back(nlohmann::json::array({band.first, band.last, band.count}));
    value["bands"] = std::move(bands);
    value["most"] = summary.most;
    return value;
}

SpritePlanSummary sprite_line_use(std::uint64_t hardware, std::span<const SpriteSpan> spans, std::size_t n,
                                  std::vector<std::string> roles) {
    std::vector<std::uint64_t> counts(n, 0);
    for (const SpriteSpan& span : spans) {
        const __int128 first = std::max<__int128>(span.first, 0);
        const __int128 end = std::min<__int128>(static_cast<__int128>(n), static_cast<__int128>(span.first) + span.height);
        for (__int128 line = first; line < end; ++line) ++counts[static_cast<std::size_t>(line)];
    }

    SpritePlanSummary summary;
    for (std::size_t line = 0; line < n; ++line) {
        const std::uint64_t count = counts[line];
        if (count == 0) continue;
        // Both the count and the adjacency must match, since lines without sprites are skipped and
        // leave gaps. Counts 0, 2, 2, 1, 0, 1 give the bands 1-2 with 2, 3-3 with 1 and 5-5 with
        // 1.
        if (!summary.bands.empty() && summary.bands.back().count == count && summary.bands.back().last + 1 == line) {
            summary.bands.back().last = line;
        } else {
            summary.bands.push_back({line, line, count});
        }
        summary.most = std::max(summary.most, count);
    }
    summary.roles = std::move(roles);
    summary.hardware = hardware;
    // Includes spans that lie wholly outside the picture and so appear in no band.
    summary.placed = spans.size();
    return summary;
}

} // namespace vardello
