/*
 * Turns a solved record into the JSON report and the sprite-use summary, deciding nothing anew:
 * slots, cycles and the reason for a failed plan are read from the record. plan_report gathers the
 * top-level values, an object per sprite in record order and the summary in its JSON form. A
 * record whose raster plan failed is reported too, so slots, frame time and role texts have to
 * make sense for both outcomes. No state is kept between calls.
 */
#include "koalaspr/report.hpp"

#include <algorithm>
#include <numeric>
#include <set>

#include <fmt/format.h>

#include "json/value_map.hpp"
#include "koalaspr/bytes.hpp"
#include "koalaspr/shapes.hpp"
#include "prg/emu.hpp"
#include "viewers/usage.hpp"

namespace vardello {

namespace {

json::Json sprite_object(const KoalaSpritesRecord& record, std::size_t i) {
    const PlacedSprite& s = record.sprites[i];
    json::Json value = json::Json::object();
    json::value_map_put_string(value, "kind", s.multicolor ? "mc" : "hires");
    json::value_map_put_u64(value, "own", s.colour);
    json::value_map_put(value, "pin", s.pin ? json::Json(std::uint64_t{*s.pin}) : json::Json(nullptr));
    json::value_map_put(value, "pin_id", s.pin ? json::Json(koalaspr_pin_number(record, *s.pin)) : json::Json(nullptr));
    // The plan has no slots when slot assignment failed, while one that failed later, on its
    // timing, still has them; testing the index covers both cases, and only the first gives null.
    json::value_map_put(value, "slot",
                        i < record.plan.slots.size() ? json::Json(std::uint64_t{record.plan.slots[i]}) : json::Json(nullptr));
    json::value_map_put_u64(value, "x", s.x);
    json::value_map_put_u64(value, "y", s.y);
    return value;
}

std::size_t hires_sprites(const KoalaSpritesRecord& record) {
    return static_cast<std::size_t>(std::ranges::count_if(record.sprites, [](const PlacedSprite& s) { return !s.multicolor; }));
}

} // namespace

std::uint64_t koalaspr_pin_number(const KoalaSpritesRecord& record, std::size_t pin) {
    return pin_number(record.pin_ids, pin);
}

// Works in whole numbers until the last step: twice the scaled cycles plus one frame, over two
// frames, rounds to the nearest tenth. With a PAL frame of 312 lines of 63 cycles, 19656, 1000
// cycles give (2000000 + 19656) / 39312 = 51 tenths, so 5.1. The 64-bit product can't overflow for
// a 32-bit count.
double raster_percent(std::uint32_t cycles) {
    // Tenths of a percent to the nearest, halves up.
    const std::uint64_t tenths = (std::uint64_t{cycles} * 1000 * 2 + kPalFrameCycles) / (2 * kPalFrameCycles);
    return static_cast<double>(tenths) / 10.0;
}

SpritePlanSummary sprite_plan_summary(const KoalaSpritesRecord& record) {
    const std::size_t n = record.sprites.size();
    const std::set<std::uint8_t> distinct(record.plan.slots.begin(), record.plan.slots.end());
    // Without slots the number can only be estimated as one hardware sprite each, up to eight, so
    // 10 sprites count as 8. With slots a re-used one counts once: slots 0, 1, 0 give 2.
    const std::uint64_t hardware = record.plan.slots.empty() ? std::min<std::size_t>(n, 8) : distinct.size();
    const std::size_t h = hires_sprites(record);
    const std::size_t m = n - h;
    const std::string_view base = record.hires ? "the hires bitmap" : "the Koala";
    const auto pinned = std::ranges::count_if(record.sprites, [](const PlacedSprite& s) { return s.pin.has_value(); });

    std::vector<std::string> roles;
    if (h > 0) roles.push_back(fmt::format("{} hires (a color of its own each), over {}", h, base));
    if (m > 0) roles.push_back(fmt::format("{} multicolor (its own color and the shared $D025, $D026), over {}", m, base));
    if (pinned > 0) roles.push_back(fmt::format("{} placed by pins", pinned));
    // A failed plan still gets its counts; the reason goes last among the role texts.
    if (!record.plan.ok) roles.push_back(fmt::format("can't be timed: {}", record.plan.reason));

    std::vector<SpriteSpan> spans;
    spans.reserve(n);
    // The spans are in picture lines, the range they are counted over, so no screen offset is
    // added to y.
    for (const PlacedSprite& s : record.sprites) spans.push_back({static_cast<std::int64_t>(s.y), kSpriteHeight});
    return sprite_line_use(hardware, spans, kPictureLines, std::move(roles));
}

nlohmann::json plan_report(const KoalaSpritesRecord& record, std::span<const std::uint8_t> unshown) {
    const RasterPlan& plan = record.plan;
    const std::size_t n = record.sprites.size();
    const std::size_t h = hires_sprites(record);

    json::Json report = json::Json::object();
    json::value_map_put_string(report, "base", record.hires ? "hires" : "koala");
    json::value_map_put_opt_u8(report, "bg", record.background);
    json::value_map_put_usize(report, "bytes", sprite_picture_data_size(record.hires, n));
    json::value_map_put(report, "cycles", json::Json(static_cast<std::int64_t>(plan.cycles)));
    json::Json dropped = json::Json::array();
    // Both numbers are given because they can differ: without an id, pin index 2 is the user's pin
    // 3.
    for (const PinProblem& p : record.dropped)
        dropped.push_back(json::Json::array({std::uint64_t{p.pin}, koalaspr_pin_number(record, p.pin), p.reason}));
    json::value_map_put(report, "dropped", std::move(dropped));
    // Null when the plan failed or no viewer time could be got for it, which keeps that apart from
    // a measured use.
    json::value_map_put(report, "frame_use", record.frame_use ? clock_use_to_value(*record.frame_use) : json::Json(nullptr));
    json::value_map_put_usize(report, "handlers", plan.interrupts.size());
    json::value_map_put_usize(report, "hires", h);
    json::value_map_put_usize(report, "mc", n - h);
    json::value_map_put_u64(report, "most", plan.most);
    json::value_map_put_f64(report, "raster_pct", raster_percent(plan.cycles));
    json::value_map_put_opt_u8(report, "reserve", record.reserve);
    json::value_map_put(report, "shared", json::Json::array({record.shared.d025, record.shared.d026}));
    json::value_map_put(report, "sprite_use", sprite_plan_json(sprite_plan_summary(record)));
    json::Json sprites = json::Json::array();
    for (std::size_t i = 0; i < n; ++i) sprites.push_back(sprite_object(record, i));
    json::value_map_put(report, "sprites", std::move(sprites));
    json::value_map_put_bool(report, "time", plan.ok);
    // Counts the entries that are set, not the sum of their values: flags 0, 1, 2 give 2, and an
    // empty span gives 0.
    json::value_map_put_usize(report, "unshown",
                              std::accumulate(unshown.begin(), unshown.end(), std::size_t{0},
                                              [](std::size_t sum, std::uint8_t flag) { return sum + (flag != 0); }));
    json::value_map_put_string(report, "why", plan.reason);
    return report;
}

} // namespace vardello
