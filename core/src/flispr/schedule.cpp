/*
 * Turns the sprite bands into timed register writes and packs these into the odd picture lines of
 * one chip's kernel. fli_sprites_band_writes gives each write a window of lines that doesn't
 * depend on the chip; place_band_writes then fits them into lines whose room follows from the
 * chip's cycle counts. A sprite's first band gets no kernel write, so its Y value goes into a
 * separate table instead.
 */
#include "flispr/schedule.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "flispr/bands.hpp"

namespace vardello {
namespace {

constexpr std::array<FliSpritesChip, 2> kChips = {{
    {"pal", 9, 0, 2, 1, 46, 45, 0, 732, 3},
    {"r8", 7, 2, 3, 1, 48, 47, 1, 758, 5},
}};

constexpr std::array<std::uint16_t, 4> kScreens = {0x4000, 0x4400, 0x4800, 0x4C00};
constexpr std::array<std::int32_t, kFliSpriteCount> kLeftX = {0, 24, 72, 120, 168, 216, 264};
constexpr std::int32_t kLastLineBetween = 197;

std::int32_t floor_mod(std::int32_t a, std::int32_t b) { return a - floor_div(a, b) * b; }

} // namespace

std::span<const FliSpritesChip> fli_sprites_chips() { return kChips; }

std::int32_t line_between_capacity(const FliSpritesChip& chip, std::int32_t line) {
    // An lda # and sta abs pair takes 6 cycles, so cycles / 6 bounds the writes; room for two is
    // held back, and for one more in line pairs 4n + 3. On pal, 46 / 6 - 2 leaves 5 writes, or 4
    // in line pairs 4n + 3.
    const std::int32_t q = (line / 2) % 4;
    return (q == 0 ? chip.skip_between_cycles : chip.between_cycles) / 6 - (q == 3 ? 1 : 0) - 2;
}

std::vector<BandWrite> fli_sprites_band_writes() {
    std::vector<BandWrite> writes;
    const SpriteBands& bands = sprite_bands();
    for (std::size_t e = 0; e < bands.size(); ++e) {
        const FliSpriteBand& band = bands[e];
        if (band.band == 0) continue;
        ensure(band.sprite < kFliSpriteCount, "a sprite of the FLI bands is 0-6");
        const std::size_t s = band.sprite;
        const std::int32_t c = band.top;
        const std::int32_t p = floor_div(c, 2);
        const auto pointer = static_cast<std::uint8_t>(64 + e);
        writes.push_back({std::max(c - 40, 1), c - 3, 0, static_cast<std::uint16_t>(0xD001 + 2 * s), true,
                          static_cast<std::uint8_t>(c + 50)});
        for (std::int32_t k = 0; k < 4; ++k) {
            // The four line pairs from the band's top on take the four screens in turn, and each
            // window closes on the line before its line pair. With top 42, p is 21: screens 1, 2,
            // 3, 0 with windows 37-41, 39-43, 41-45 and 43-47.
            const auto screen = static_cast<std::size_t>(floor_mod(p + k, 4));
            writes.push_back({2 * p - 5 + 2 * k, 2 * p - 1 + 2 * k, 0,
                              static_cast<std::uint16_t>(kScreens[screen] + 0x3F8 + s), true, pointer});
        }
        const std::int32_t width = s == 0 ? 24 : 48;
        // A colour change shows at once, so it has to wait until the beam is past the sprite's
        // right edge. Sprite 1 gives (24 + 48 + 134) / 8 = 25, so cycle 26; the cap of 54 takes
        // effect for sprite 6 alone.
        const auto cycle = static_cast<std::uint32_t>(std::min((kLeftX[s] + width + 134) / 8, 54) + 1);
        writes.push_back({c - 1, c - 1, cycle, static_cast<std::uint16_t>(0xD027 + s), false, 0});
    }
    return writes;
}

Result<BandWritePlan> place_band_writes(const FliSpritesChip& chip) {
    std::vector<BandWrite> writes = fli_sprites_band_writes();
    std::stable_sort(writes.begin(), writes.end(), [](const BandWrite& a, const BandWrite& b) {
        return a.last_line != b.last_line ? a.last_line < b.last_line : a.first_line < b.first_line;
    });
    BandWritePlan plan;
    for (const BandWrite& write : writes) {
        // Setting bit 0 moves an even first line to the next odd one, 14 to 15. A colour write's
        // window is one line, top - 1, so only a band with an even top finds a line for it.
        const std::int32_t first = std::max(write.first_line, 1) | 1;
        const std::int32_t last = std::min(write.last_line, kLastLineBetween);
        bool placed = false;
        for (std::int32_t line = first; line <= last && !placed; line += 2) {
            auto& list = plan[line];
            if (static_cast<std::int32_t>(list.size()) < line_between_capacity(chip, line)) {
                list.push_back({write.min_cycle, write.reg, write.has_value, write.value});
                placed = true;
            } else if (list.empty()) {
                // The lookup above made an entry for this line; a line without room must not stay
                // in the plan as an empty list.
                plan.erase(line);
            }
        }
        if (placed || write.last_line > kLastLineBetween) continue;
        return std::unexpected(EngineError::message(
            fmt::format("{}: no line for ${:04X} (rows {}-{})", chip.name, write.reg, write.first_line, write.last_line)));
    }
    return plan;
}

BandYTables fli_sprites_band_y_tables() {
    BandYTables tables;
    for (const FliSpriteBand& band : sprite_bands()) {
        ensure(band.sprite < kFliSpriteCount, "a sprite of the FLI bands is 0-6");
        const auto y = static_cast<std::uint8_t>(band.top + 50);
        if (band.band == 0) tables.first_bands.emplace_back(band.sprite, y);
        tables.last_y[band.sprite] = std::max(tables.last_y[band.sprite], y);
    }
    std::stable_sort(tables.first_bands.begin(), tables.first_bands.end(),
                     [](const auto& a, const auto& b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
    return tables;
}

} // namespace vardello
