/*
 * Turns a finished sheet into JSON facts and supplies the raster cost of its viewer. sprite_report
 * works from one set of pixel codes, which gives both the empty list and the pixel counts. The
 * line use is worked out from the grid alone. The frame use is looked up in a process-wide map
 * under a mutex, measured with the mutex released when the grid is not there, and stored under the
 * mutex again.
 */
#include "sheet/report.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "sheet/data.hpp"
#include "viewers/sheet_viewer.hpp"

namespace vardello {
namespace {

constexpr std::string_view kFrameUseHow =
    "One interrupt at line 40 polls the raster down to the last row's end, the sprites' Y and pointers set again "
    "between the rows.";

// The frame use of each grid, kept for the process. After a failure inside the lock the map is
// no longer trusted: `broken` stays set and every call measures afresh.
struct FrameUseCache {
    std::mutex lock;
    std::map<std::pair<std::size_t, std::size_t>, nlohmann::json> values;
    bool broken = false;
};

FrameUseCache& frame_use_cache() {
    static FrameUseCache cache;
    return cache;
}

std::atomic<std::uint64_t> frame_use_builds{0};

// The sprites are blank and the colours all zero, so the grid is all that varies between
// measurements. The build is counted before its outcome is known, so a grid that yields no viewer
// counts too.
nlohmann::json measured_frame_use(std::size_t columns, std::size_t rows) {
    frame_use_builds.fetch_add(1, std::memory_order_relaxed);
    const std::vector<SpriteBlock> blocks(columns * rows, SpriteBlock{});
    const std::array<std::uint8_t, kSheetColumns> colours{};
    SheetViewerInput input;
    input.blocks = blocks;
    input.colours = colours;
    input.columns = columns;
    input.rows = rows;
    const Result<C64Program> program = build_sprite_sheet_viewer(input);
    // A failed build gives JSON null, which sheet_frame_use stores like any other value, so a
    // later call for the grid finds it in the map.
    if (!program) return nullptr;
    return clock_use_to_value(measure_viewer_timing(program->prg, kFrameUseHow));
}

} // namespace

nlohmann::json sprite_report(const IndexImage& snapped, const SheetRoles& roles, std::uint64_t unshown) {
    // Whole division: pixels right of or below the last full sprite are left out of the empty
    // test, yet their codes still count in pixels.
    const std::size_t columns = snapped.w / kSheetSpriteWidth;
    const std::size_t rows = snapped.h / kSheetSpriteHeight;
    const std::vector<std::uint8_t> codes = sheet_pixel_codes(snapped, roles);

    nlohmann::json empty = nlohmann::json::array();
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < columns; ++c) {
            bool blank = true;
            for (std::size_t y = r * kSheetSpriteHeight; blank && y < (r + 1) * kSheetSpriteHeight; ++y)
                for (std::size_t x = c * kSheetSpriteWidth; blank && x < (c + 1) * kSheetSpriteWidth; ++x)
                    blank = codes[y * snapped.w + x] == 0;
            if (blank) empty.push_back(nlohmann::json::array({c, r}));
        }
    }
    std::array<std::uint64_t, 4> pixels{};
    for (const std::uint8_t code : codes) ++pixels[code & 3];

    nlohmann::json owns = nlohmann::json::array();
    // The limit keeps the index inside roles.owns when the grid is wider than that array.
    for (std::size_t k = 0; k < std::min(columns, kSheetColumns); ++k) owns.push_back(roles.owns[k]);
    nlohmann::json matches = nlohmann::json::array();
    for (const RgbBytes& m : roles.matches) matches.push_back(match_colour_text(m));
    nlohmann::json warnings = nlohmann::json::array();
    if (unshown > 0)
        warnings.push_back(fmt::format("{} painted pixel{} in colors no role has: they show as the nearest of their "
                                       "column's four.",
                                       unshown, unshown == 1 ? "" : "s"));

    nlohmann::json report = nlohmann::json::object();
    report["cols"] = columns;
    report["rows"] = rows;
    report["sprites"] = columns * rows;
    report["empty"] = std::move(empty);
    report["pixels"] = pixels;
    report["colors"] = roles.colors;
    report["owns"] = std::move(owns);
    report["matches"] = std::move(matches);
    report["unshown"] = unshown;
    report["warnings"] = std::move(warnings);
    return report;
}

SpritePlanSummary sheet_sprite_line_use(std::size_t columns, std::size_t rows) {
    std::vector<SpriteSpan> spans;
    spans.reserve(columns * rows);
    // v / columns is the sprite's row: with 8 across, sprite 10 is in row 1 and starts one sprite
    // height down. With zero columns the loop never runs, so nothing is divided by zero.
    for (std::size_t v = 0; v < columns * rows; ++v)
        spans.push_back({static_cast<std::int64_t>(v / columns * kSheetSpriteHeight), kSheetSpriteHeight});
    std::vector<std::string> texts = {fmt::format("the sheet's sprites, multicolor, {} across", columns)};
    if (rows > 1) texts.push_back(fmt::format("moved down after each row: {} rows of {} lines", rows, kSheetSpriteHeight));
    return sprite_line_use(columns, spans, rows * kSheetSpriteHeight, std::move(texts));
}

nlohmann::json sheet_frame_use(std::size_t columns, std::size_t rows) {
    FrameUseCache& cache = frame_use_cache();
    const std::pair key{columns, rows};
    {
        // The lock covers the lookup and the copy of the found value, and ends before the slow
        // measurement so that other grids are not held up. Two callers that miss the same grid may
        // therefore both measure it.
        std::lock_guard guard(cache.lock);
        if (!cache.broken) {
            try {
                if (const auto found = cache.values.find(key); found != cache.values.end()) return found->second;
            } catch (...) {
                cache.broken = true;
                throw;
            }
        }
    }
    nlohmann::json value = measured_frame_use(columns, rows);
    std::lock_guard guard(cache.lock);
    // Asked again because another thread may have set the flag while this one was measuring. A
    // value stored meanwhile for the same grid is simply overwritten.
    if (!cache.broken) {
        try {
            cache.values.insert_or_assign(key, value);
        } catch (...) {
            cache.broken = true;
            throw;
        }
    }
    return value;
}

std::uint64_t sheet_frame_use_builds() { return frame_use_builds.load(std::memory_order_relaxed); }

} // namespace vardello
