/*
 * Holds one constant row of facts a graphics mode and derives sizes and screen places from it.
 * Checks at compile time prove that the rows stand in the order of the Mode values, that the menu
 * places form a permutation and that the size steps fit their maxima, so the functions below index
 * and divide without testing again. A mode value goes through mode_info to its row, from which the
 * size functions take limits and steps; screen_position instead switches on the mode and works
 * from the width and height it is given. Nothing here changes at run time, so calls may come in
 * any order.
 */
#include "settings/catalogue.hpp"

#include <algorithm>

#include "base/error.hpp"

namespace vardello {

namespace {

constexpr std::array<std::uint32_t, 1> kClock64Mhz = {64};
constexpr std::array<std::uint32_t, 1> kClock48Mhz = {48};
constexpr std::array<std::uint32_t, 2> kClock64And48Mhz = {64, 48};
// A span only points at its array, so the arrays above must live at least as long; at namespace
// scope they last for the whole program.
constexpr std::span<const std::uint32_t> kClock64{kClock64Mhz};
constexpr std::span<const std::uint32_t> kClock48{kClock48Mhz};
constexpr std::span<const std::uint32_t> kClock64And48{kClock64And48Mhz};

// Takes the member defaults of ModeSize, so a changed default there changes each row that names
// this constant.
constexpr ModeSize kFixed{};
// The steps must not be zero and must divide the maxima: grid_size and mode_size_from_picture
// divide by them, and a static check below refuses a free row that breaks this.
constexpr ModeSize free_size(std::uint64_t max_w, std::uint64_t max_h, std::uint64_t step_w,
                             std::uint64_t step_h) {
    return {ModeSize::Kind::free, max_w, max_h, step_w, step_h};
}
// The picture still goes through the step grid first, then mode_working_size widens it to 320 or
// 384. The step has to divide 320 as well as 384, or the grid could not reach both widths.
constexpr ModeSize screen_widths(std::uint64_t max_w, std::uint64_t max_h, std::uint64_t step_w,
                                 std::uint64_t step_h) {
    ModeSize size = free_size(max_w, max_h, step_w, step_h);
    size.screen_widths = true;
    return size;
}
// A free size a new picture gives.
constexpr ModeSize picture_size(std::uint64_t max_w, std::uint64_t max_h, std::uint64_t step_w,
                                std::uint64_t step_h) {
    ModeSize size = free_size(max_w, max_h, step_w, step_h);
    // mode_size_from_picture looks at this flag alone; without it that function gives no size.
    size.from_picture = true;
    return size;
}

constexpr ModeCells kNoCells{};
constexpr ModeOptions kNoOptions{};
constexpr ModeCells kSpecialCells{ModeCells::Kind::special, 0, 0, 0};
constexpr ModeCells free_cells(std::uint64_t cw, std::uint64_t ch, std::uint64_t colors) {
    return {ModeCells::Kind::free, cw, ch, colors};
}
// Takes the same numbers as free_cells but marks that a background is shared by the picture;
// `colors` leaves that one out, so Koala's row says 3 where a cell can show four.
constexpr ModeCells background_cells(std::uint64_t cw, std::uint64_t ch, std::uint64_t colors) {
    return {ModeCells::Kind::background, cw, ch, colors};
}

// In `Mode` order: the entry of mode n is row n.
constexpr std::array<ModeInfo, kModeCount> kCatalogue = {{
    {Mode::hires, "Hires bitmap", ModeGroup::standard, 320, 200, {1, 1},
     kFixed, free_cells(8, 8, 2), false, {}, 0,
     "320 × 200, two colors in each 8 × 8 cell. Any C64.",
     {.family = ModeFamily::plain_bitmap, .data_name = "Hires data",
      .asm_parts = "bitmap, screen"},
     0, true, ModeMachine::c64, kNoOptions, SourceUse::colours, LeftEdge::none, {8, 8}, ClashKind::colours},
    {Mode::koala, "Multicolor bitmap (Koala)", ModeGroup::standard, 160, 200, {2, 1},
     kFixed, background_cells(4, 8, 3), false, {}, 0,
     "160 × 200 wide pixels: one background color for the whole picture and three more in "
     "each 4 × 8 cell. Any C64.",
     {.family = ModeFamily::plain_bitmap, .multicolor = true, .uses_reserve = true,
      .data_name = "Koala data", .asm_parts = "bitmap, screen, colors, background"},
     1, true, ModeMachine::c64, {.background = true, .reserve = true}, SourceUse::colours,
     LeftEdge::none, {4, 8}, ClashKind::colours},
    {Mode::hiresspr, "Hires + sprites", ModeGroup::enhanced, 320, 200, {1, 1},
     kFixed, kSpecialCells, false, {}, 0,
     "A hires bitmap with up to 64 multiplexed sprites behind it for more color. Any C64, "
     "PAL or NTSC.",
     {.family = ModeFamily::bitmap_sprites, .data_name = "Bitmap and sprites", .tag = "hs",
      .tag_form = DataTag::sprite_count,
      .asm_parts = "bitmap, screen, then the sprites' colors, records and blocks"},
     4, false, ModeMachine::c64, {.ks = true}, SourceUse::colours,
     LeftEdge::none, {8, 8}, ClashKind::painted, {}, {.cell_colors = 2}},
    {Mode::koalaspr, "Multicolor + sprites", ModeGroup::enhanced, 320, 200, {1, 1},
     kFixed, kSpecialCells, false, {}, 0,
     "A Koala picture with up to 64 multiplexed sprites over it for more color and detail. "
     "Any C64, PAL or NTSC.",
     {.family = ModeFamily::bitmap_sprites, .multicolor = true, .uses_reserve = true,
      .data_name = "Bitmap and sprites", .tag = "ks", .tag_form = DataTag::sprite_count,
      .asm_parts = "bitmap, screen, then the sprites' colors, records and blocks"},
     5, false, ModeMachine::c64, {.background = true, .reserve = true, .ks = true}, SourceUse::colours,
     LeftEdge::none, {8, 8}, ClashKind::painted, {}, {.columns = 2, .cell_colors = 3}},
    {Mode::hiresfli, "Hires FLI + sprites", ModeGroup::enhanced, 320, 200, {1, 1},
     kFixed, free_cells(8, 2, 2), false, {}, 0,
     "Hires FLI (two colors in each 8 × 2 cell) with a grid of sprites behind it. Any PAL or "
     "NTSC C64.",
     {.family = ModeFamily::fli_sprites, .data_name = "FLI and sprites", .tag = "hfli",
      .tag_form = DataTag::plain, .asm_parts = "the picture data", .asm_layout = true},
     6, true, ModeMachine::c64, {.fli = true}, SourceUse::colours, LeftEdge::none, {8, 2}, ClashKind::painted},
    {Mode::koalafli, "Multicolor FLI + sprites", ModeGroup::enhanced, 160, 200, {2, 1},
     kFixed, kSpecialCells, false, {}, 0,
     "Multicolor FLI (new colors every second line) with a grid of sprites over it. Any PAL "
     "or NTSC C64.",
     {.family = ModeFamily::fli_sprites, .multicolor = true, .data_name = "FLI and sprites", .tag = "kfli",
      .tag_form = DataTag::plain, .asm_parts = "the picture data", .asm_layout = true},
     7, true, ModeMachine::c64, {.background = true, .fli = true}, SourceUse::colours,
     LeftEdge::none, {4, 2}, ClashKind::painted},
    {Mode::afli, "Hires FLI (AFLI)", ModeGroup::standard, 296, 200, {1, 1},
     kFixed, free_cells(8, 1, 2), false, {}, 24,
     "296 × 200, two colors in each 8 × 1 cell: new colors every line. The screen's left 24 "
     "pixels are the FLI bug, left out of the picture: a C64 shows light gray there, other "
     "viewers garbage or nothing. Lines 197-199 keep line 196's colors. Saved as AFLI "
     "(.afl). Any PAL or NTSC C64.",
     {.family = ModeFamily::fli, .data_name = "AFLI data", .tag = "afli",
      .tag_form = DataTag::plain, .asm_parts = "screens, bitmap", .asm_layout = true},
     2, true, ModeMachine::c64, kNoOptions, SourceUse::colours, LeftEdge::bug_light_gray, {8, 1}, ClashKind::colours},
    {Mode::fli, "Multicolor FLI", ModeGroup::standard, 148, 200, {2, 1},
     kFixed, kSpecialCells, false, {}, 12,
     "148 × 200 wide pixels: one background, two colors of each 4 × 1 cell's own (new every "
     "line) and one more per 4 × 8. The screen's left 12 wide pixels are the FLI bug, left "
     "out of the picture: they show the background on a C64, garbage or nothing in other "
     "viewers. Lines 197-199 keep line 196's colors. Saved as Blackmail FLI (.bml), or FLI "
     "Designer (.fli) when the background is black. Any PAL or NTSC C64.",
     {.family = ModeFamily::fli, .multicolor = true, .data_name = "FLI data", .tag = "fli",
      .tag_form = DataTag::plain, .asm_parts = "line backgrounds, color RAM, screens, bitmap",
      .asm_layout = true},
     3, true, ModeMachine::c64, {.background = true}, SourceUse::colours,
     LeftEdge::bug_background, {4, 1}, ClashKind::colours},
    {Mode::ecm, "Charset logo (ECM)", ModeGroup::elements, 320, 64, {1, 1},
     picture_size(320, 200, 8, 8), kSpecialCells, false, {}, 0,
     "A two-color logo in 8 × 8 characters, fitted into a charset: 64 glyphs in extended "
     "color mode, or 256 in plain character mode.",
     {.family = ModeFamily::logo, .data_name = "Charset and screen map", .tag = "ecm",
      .tag_form = DataTag::cells, .asm_parts = "charset, map"},
     11, false, ModeMachine::c64, {.ecm = true}, SourceUse::letters, LeftEdge::none, {8, 8}, ClashKind::charset, {},
     {.cell_colors = 2, .unit = CellUnit::character, .paints = PaintColours::letter}},
    {Mode::hireschars, "Hires characters", ModeGroup::elements, 320, 200, {1, 1},
     picture_size(320, 200, 8, 8), kSpecialCells, false, {}, 0,
     "A picture in 8 × 8 characters of a charset (up to 256): one background ($D021) for the "
     "whole picture, one color of each cell's own. Any C64.",
     {.family = ModeFamily::chars, .data_name = "Charset, screen and colors", .tag = "hchars",
      .tag_form = DataTag::cells, .asm_parts = "charset, screen map, color RAM, shared colors"},
     8, false, ModeMachine::c64, {.chars = true},
     SourceUse::colours, LeftEdge::none, {8, 8}, ClashKind::chars, {256, 1},
     {.cell_colors = 2, .unit = CellUnit::character}},
    {Mode::mcchars, "Multicolor characters", ModeGroup::elements, 160, 200, {2, 1},
     picture_size(160, 200, 4, 8), kSpecialCells, false, {}, 0,
     "A picture in 4 × 8 multicolor characters of a charset (up to 256), wide pixels: three "
     "colors for the whole picture ($D021-$D023), one of each cell's own (colors 0-7). Any "
     "C64.",
     {.family = ModeFamily::chars, .multicolor = true, .data_name = "Charset, screen and colors",
      .tag = "mchars", .tag_form = DataTag::cells, .asm_parts = "charset, screen map, color RAM, shared colors"},
     9, false, ModeMachine::c64, {.chars = true},
     SourceUse::colours, LeftEdge::none, {4, 8}, ClashKind::chars, {256, 3},
     {.cell_colors = 2, .unit = CellUnit::character}},
    {Mode::ecmchars, "ECM characters", ModeGroup::elements, 320, 200, {1, 1},
     picture_size(320, 200, 8, 8), kSpecialCells, false, {}, 0,
     "A picture in 8 × 8 characters in extended color mode (a charset of 64): each cell one "
     "of four backgrounds ($D021-$D024) and a color of its own. Any C64.",
     {.family = ModeFamily::chars, .data_name = "Charset, screen and colors", .tag = "echars",
      .tag_form = DataTag::cells, .asm_parts = "charset, screen map, color RAM, shared colors"},
     10, false, ModeMachine::c64, {.chars = true},
     SourceUse::colours, LeftEdge::none, {8, 8}, ClashKind::chars, {64, 4},
     {.cell_colors = 2, .unit = CellUnit::character}},
    {Mode::sprites, "Sprite sheet (multicolor)", ModeGroup::elements, 96, 42, {2, 1},
     picture_size(96, 189, 12, 21), kSpecialCells, false, {}, 0,
     "Multicolor sprites, 12 × 21 wide pixels each, up to 8 across: transparent, two shared "
     "colors and one of each column's own.",
     {.family = ModeFamily::sprite_sheet, .multicolor = true, .data_name = "Sprites and colors", .tag = "spr",
      .tag_form = DataTag::cells, .asm_parts = "sprites, their shared and own colors"},
     12, false, ModeMachine::c64, {.sprites = true}, SourceUse::cutout, LeftEdge::none, {12, 21}, ClashKind::roles, {},
     {.unit = CellUnit::sprite, .paints = PaintColours::roles}},
    {Mode::hires16, "Hires, 16 colors per pixel", ModeGroup::ultimate, 320, 200, {1, 1},
     free_size(384, 200, 1, 1), kNoCells, true, kClock64, 0,
     "Every hires pixel any of the 16 colors, up to 384 × 200 (border to border). Needs 64 "
     "MHz: a C64 Ultimate or Ultimate 64 Elite-II.",
     {.family = ModeFamily::raced, .data_name = "Raced data", .tag = "hires16",
      .tag_form = DataTag::size, .asm_parts = "the picture data", .asm_layout = true},
     13, false, ModeMachine::ultimate, kNoOptions, SourceUse::colours, LeftEdge::none, {1, 1}, ClashKind::colours},
    {Mode::mixed, "Hires band + chunky", ModeGroup::ultimate, 320, 200, {1, 1},
     screen_widths(384, 200, 64, 1), kNoCells, true, kClock64And48, 0,
     "16-color hires lines in a band, 16-color chunky blocks above and below. At 64 MHz (C64 "
     "Ultimate, Ultimate 64 Elite-II) the band has every hires pixel; at 48 MHz Hires 240's "
     "pixels, 1, 1 and 2 hires pixels wide.",
     {.family = ModeFamily::raced, .data_name = "Raced data", .tag = "mixed",
      .tag_form = DataTag::mixed_band, .asm_parts = "the picture data", .asm_layout = true},
     15, false, ModeMachine::ultimate, {.mixed = true},
     SourceUse::colours, LeftEdge::none, {1, 1}, ClashKind::colours, {}, {.band_clock = 48}},
    {Mode::chunky160, "Chunky 160 × 200", ModeGroup::ultimate, 160, 200, {2, 1},
     kFixed, kNoCells, true, kClock64And48, 0,
     "Any of the 16 colors on every wide pixel. C64 Ultimate or Ultimate 64 Elite-II at 64 "
     "or 48 MHz.",
     {.family = ModeFamily::raced, .data_name = "Raced data", .tag = "chunky160",
      .tag_form = DataTag::clocked, .asm_parts = "the picture data", .asm_layout = true},
     16, false, ModeMachine::ultimate, kNoOptions, SourceUse::colours, LeftEdge::none, {1, 1}, ClashKind::colours},
    {Mode::chunky80, "Chunky 80 × 50", ModeGroup::ultimate, 80, 50, {4, 4},
     kFixed, kNoCells, true, kClock64And48, 0,
     "Any of the 16 colors on every 4 × 4 block. C64 Ultimate or Ultimate 64 Elite-II at 64 "
     "or 48 MHz.",
     {.family = ModeFamily::raced, .data_name = "Raced data", .tag = "chunky80",
      .tag_form = DataTag::clocked, .asm_parts = "the picture data", .asm_layout = true},
     17, false, ModeMachine::ultimate, kNoOptions, SourceUse::colours, LeftEdge::none, {1, 1}, ClashKind::colours},
    {Mode::hires240, "Hires 240, 16 colors per pixel", ModeGroup::ultimate, 320, 200, {1, 1},
     free_size(384, 200, 8, 1), kNoCells, true, kClock48, 0,
     "240 pixels across the 320, 1, 1 and 2 hires pixels wide in turn (of every 4 hires "
     "columns the last two are one pixel), each any of the 16 colors; up to 384 × 200 (288 "
     "pixels, border to border). Raced at 48 MHz: made for the C64 Ultimate (tested) and "
     "Ultimate 64 Elite-II (untested, as is any other machine); the viewer says so on the "
     "screen when it can't run.",
     {.family = ModeFamily::raced, .data_name = "Raced data", .tag = "hires240",
      .tag_form = DataTag::size, .asm_parts = "the picture data", .asm_layout = true},
     14, false, ModeMachine::ultimate, kNoOptions, SourceUse::colours,
     LeftEdge::none, {1, 1}, ClashKind::colours, {}, {.tied = true}},
    {Mode::koalascpu, "Multicolor, background per 4 × 1", ModeGroup::supercpu, 160, 200, {2, 1},
     kFixed, kSpecialCells, false, {}, 0,
     "160 × 200 wide pixels: three colors in each 4 × 8 cell, and a background of each 4 × 1 "
     "cell's own (on a character row's first line, its badline, one background for the whole "
     "line). The picture sits one hires pixel right of a Koala's: the screen's first hires "
     "column shows each line's first background, the last wide pixel's right half is under "
     "the border. Needs a SuperCPU (20 MHz), PAL or NTSC. A C64C's VIC-II (8565 / 8562) "
     "shows a light gray dot at each background write: with the VIC-II option on C64C the "
     "converter keeps the background off the pixels the dots fall on (each 4 × 1 cell's last "
     "pixel). Timed in VICE: on a real SuperCPU the viewer's + and - keys move the "
     "backgrounds a step if they look 8 pixels off, T shows a test pattern.",
     {.family = ModeFamily::supercpu, .multicolor = true, .data_name = "SuperCPU multicolor data",
      .tag = "scpu", .tag_form = DataTag::plain, .asm_parts = "bitmap, screen, colors, line backgrounds"},
     18, true, ModeMachine::supercpu, {.reserve = true, .scpu = true}, SourceUse::colours,
     LeftEdge::line_background, {4, 1}, ClashKind::painted},
}};

// A row without a fact the other tables rely on fails here; catalogue_fault says which.
static_assert(catalogue_fault(kCatalogue).empty());

// mode_info uses the mode's value as the index, so a row out of place would hand out another
// mode's facts without any error at run time. A new mode therefore needs its row at the same
// position as its enum value.
static_assert([] {
    for (std::size_t i = 0; i < kCatalogue.size(); ++i)
        if (static_cast<std::size_t>(kCatalogue[i].id) != i) return false;
    return true;
}());

// Every menu place taken by exactly one mode.
constexpr std::array<Mode, kModeCount> kMenuOrder = [] {
    // Turns the rows' menu places round: order[place] = mode. The two orders differ, for example
    // koalaspr is row 3 but has place 5, and afli is row 6 but has place 2.
    std::array<Mode, kModeCount> order{};
    std::array<bool, kModeCount> taken{};
    for (const ModeInfo& info : kCatalogue) {
        // A throw reached during constant evaluation stops the build, so this is a compile-time
        // check. The range test comes first because the second one indexes `taken` with the same
        // value.
        if (info.menu >= kModeCount || taken[info.menu]) throw "two modes share a menu place, or one lies outside the menu";
        taken[info.menu] = true;
        order[info.menu] = info.id;
    }
    // There are as many rows as places and no place was taken twice, so none is left at its
    // initial value.
    return order;
}();

// Free sizes step evenly to their maxima; a screen-wide mode reaches both widths; a mode sized
// from its picture has whole pixels a step.
static_assert([] {
    for (const ModeInfo& info : kCatalogue) {
        const ModeSize& size = info.size;
        // A fixed row must carry neither flag. mode_working_size returns before it reads
        // screen_widths, and mode_size_from_picture tests from_picture without looking at the
        // kind, so it would go on to divide by steps this check skips.
        if (size.kind == ModeSize::Kind::fixed) {
            if (size.screen_widths || size.from_picture) return false;
            continue;
        }
        // Zero is tested before the remainders, which would otherwise divide by it. The sprite
        // sheet shows the rule: 189 is 9 steps of 21 and 96 is 8 steps of 12.
        if (size.step_w == 0 || size.step_h == 0 || size.max_w % size.step_w != 0 || size.max_h % size.step_h != 0)
            return false;
        // 384 is fixed here because mode_working_size writes that number itself instead of reading
        // max_w.
        if (size.screen_widths && (320 % size.step_w != 0 || size.max_w != 384)) return false;
    }
    return true;
}());

// Clears the lowest bit, which rounds down: 17 gives 16, 16 stays.
std::uint64_t even(std::uint64_t n) { return n & ~std::uint64_t{1}; }

// Adds one for a remainder rather than computing a + b - 1, which could wrap for a huge a. 321
// over 8 gives 41, 320 gives 40 and 0 gives 0; b must not be zero.
std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0); }

// v (d when v is 0) on a grid of step s: at least one step, at most m rounded down to the grid.
std::uint64_t grid_size(std::uint64_t value, std::uint64_t step, std::uint64_t fallback, std::uint64_t max) {
    // The fallback is rounded to the grid as well. With step 8, a value of 100 gives 12 steps,
    // that is 96.
    const std::uint64_t v = (value == 0 ? fallback : value) / step * step;
    // A value smaller than one step was rounded to 0 above: 5 with step 8 ends here and gives 8.
    if (v < step) return step;
    // v already lies on the grid, so the second rounding matters only for a max that does not, and
    // the static check rules that out for the catalogue's rows.
    return std::min(v, max) / step * step;
}

// The columns of a raced picture its data holds: Hires 240 keeps three of every four.
std::uint64_t raced_data_columns(Mode mode, std::uint64_t w) { return mode == Mode::hires240 ? w - w / 4 : w; }

// The raced viewers keep the picture in a 45056-byte memory window, two pixels a byte.
std::uint64_t raced_lines_held(Mode mode, std::uint64_t w) {
    // Hires 240 at width 384 stores 384 - 96 = 288 columns, so a line takes 144 bytes instead of
    // 192.
    const std::uint64_t used_w = raced_data_columns(mode, w);
    // Subtracting the half rounds an odd count up: 161 pixels need 81 bytes. The lower bound of 1
    // keeps a width of 0 from dividing by zero below.
    const std::uint64_t line_bytes = std::max<std::uint64_t>(used_w - used_w / 2, 1);
    // At 384 columns in hires16 a line is 192 bytes and 234 lines fit, so the limit of 200 lines
    // decides. Past 450 stored columns a line takes 226 bytes, only 199 lines fit, and this number
    // starts to count.
    return std::uint64_t{45056} / line_bytes;
}

// max(0, a - b) without wrapping.
std::uint64_t less_or_zero(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// a x n, saturating: the sizes here come from callers that may pass anything.
std::uint64_t times(std::uint64_t a, std::uint64_t n) {
    // Divides instead of multiplying to find the overflow beforehand, so n must not be zero; the
    // callers pass constants from 2 to 24.
    return a > UINT64_MAX / n ? UINT64_MAX : a * n;
}

// Centred in whole characters; an odd character left over goes below or to the right.
ScreenPosition character_position(std::uint64_t columns, std::uint64_t rows) {
    return {51 + 4 * even(less_or_zero(25, rows)),
            static_cast<std::int32_t>(4 * even(less_or_zero(40, columns)))};
}

} // namespace

// The value is tested before the lookup because an enum can hold a number that has no named mode.
// The reference points into a constant table, so callers may keep it.
const ModeInfo& mode_info(Mode mode) {
    const auto index = static_cast<std::size_t>(mode);
    ensure(index < kCatalogue.size(), "mode value outside the catalogue");
    return kCatalogue[index];
}

const std::array<Mode, kModeCount>& modes_in_menu_order() { return kMenuOrder; }

// Accepts any width and height and brings them to a size the mode can hold, clamping where
// mode_size_from_picture refuses. A 0 takes the row's own size for that side. Hires characters
// asked for 100 × 30 give 96 × 24; Hires 240 asked for 330 × 0 gives 328 × 200.
ModeDimensions mode_working_size(Mode mode, std::uint64_t w, std::uint64_t h) {
    const ModeInfo& info = mode_info(mode);
    // Fixed modes ignore the sizes asked for, and their steps are never used as divisors here.
    if (info.size.kind == ModeSize::Kind::fixed) return {info.w, info.h};
    ModeDimensions out{grid_size(w, info.size.step_w, info.w, info.size.max_w),
                       grid_size(h, info.size.step_h, info.h, info.size.max_h)};
    // Must come before the height is limited, since the number of lines that fit depends on the
    // final width. In the mixed mode 383 falls to 320 on the grid of 64 and stays there, a request
    // of 100 rises to 320, and only 384 or more gives 384.
    if (info.size.screen_widths) out.w = out.w > 320 ? 384 : 320;
    // hires16, mixed and hires240 (the free raced sizes): the chunky modes' sizes are fixed.
    if (info.raced) out.h = std::min({out.h, raced_lines_held(mode, out.w), std::uint64_t{200}});
    return out;
}

// Finds the smallest size on the mode's grid that covers a picture of pw × ph pixels, or nothing
// if the mode's maximum is too small for it or it does not take its size from a picture.
std::optional<ModeDimensions> mode_size_from_picture(Mode mode, std::uint64_t pw, std::uint64_t ph) {
    const ModeInfo& info = mode_info(mode);
    if (!info.size.from_picture) return std::nullopt;
    // Rounds up twice, first to the mode's pixels, then to whole steps, so that no edge of the
    // picture is cut. A 300 × 100 picture for multicolor characters is 150 wide pixels, 38
    // characters across and 13 down, which makes 152 × 104.
    const std::uint64_t across = ceil_div(ceil_div(pw, info.px[0]), info.size.step_w);
    const std::uint64_t down = ceil_div(ceil_div(ph, info.px[1]), info.size.step_h);
    // Compares counts of steps rather than pixels, so a huge picture is turned down before any
    // product could wrap.
    if (across > info.size.max_w / info.size.step_w || down > info.size.max_h / info.size.step_h) return std::nullopt;
    return ModeDimensions{across * info.size.step_w, down * info.size.step_h};
}

// Any number other than 48 counts as 64, 0 included, so only 48 and 64 come back unchanged from
// clock_mhz.
Clock clock_of_mhz(std::uint32_t mhz) { return mhz == 48 ? Clock::mhz48 : Clock::mhz64; }
std::uint32_t clock_mhz(Clock clock) { return clock == Clock::mhz48 ? 48 : 64; }

// Gives the raster line of the picture's top and its left edge in hires pixels, counted from the
// left of the 320-pixel display; the left edge is negative when a raced picture reaches into the
// border. w and h are in the mode's own pixels and are not checked against the catalogue, which is
// why the sums below clamp and saturate. The switch has no default, so a compiler can warn about a
// mode left out.
ScreenPosition screen_position(Mode mode, std::uint64_t w, std::uint64_t h) {
    switch (mode) {
    case Mode::hires:
    case Mode::koala:
    case Mode::hiresspr:
    case Mode::koalaspr:
    case Mode::hiresfli:
    case Mode::koalafli:
        return {51, 0};
    // Both pictures leave out the bug's columns, 320 - 296 = 24, and so begin to the right of
    // them.
    case Mode::afli:
    case Mode::fli:
        // For fli the 12 wide pixels of the FLI bug are 24 hires pixels too.
        return {51, 24};
    case Mode::koalascpu:
        // One hires pixel to the right of where a Koala starts, as the mode's row describes.
        return {51, 1};
    case Mode::ecm:
    case Mode::hireschars:
    case Mode::ecmchars:
        return character_position(w / 8, h / 8);
    case Mode::mcchars:
        // (2 x w) / 8 columns, without the doubling that could wrap.
        return character_position(w / 4, h / 8);
    case Mode::sprites: {
        // A sprite is 12 wide pixels, which cover 24 hires pixels on the screen; a part of a
        // sprite is dropped by the division.
        const std::uint64_t sheet_w = times(w / 12, 24);
        const std::uint64_t rows = h / 21;
        // Centres the sheet but keeps it at least 6 lines below the display's top. Two rows take
        // 42 lines and leave 158, so the sheet starts at 51 + 79 = 130; nine rows take 189, half
        // of the 11 left is 5, and the minimum makes it 57. Eight sprites across are 192 pixels
        // wide and start at 64.
        return {51 + std::max<std::uint64_t>(6, less_or_zero(200, times(rows, 21)) / 2),
                static_cast<std::int32_t>(less_or_zero(320, sheet_w) / 2)};
    }
    case Mode::hires16:
    case Mode::mixed:
    case Mode::hires240:
    case Mode::chunky160:
    case Mode::chunky80: {
        std::uint64_t across = w;
        std::uint64_t down = h;
        // From here on both sides must be in hires pixels and raster lines, so the chunky sizes
        // are scaled first: 160 becomes 320, and 80 × 50 becomes 320 × 200.
        if (mode == Mode::chunky160) across = times(w, 2);
        if (mode == Mode::chunky80) {
            across = times(w, 4);
            down = times(h, 4);
        }
        // A picture wider than the display is centred in the 384 pixels that include the side
        // borders.
        const std::uint64_t window = across > 320 ? 384 : 320;
        // The clamp to 384 keeps this unsigned subtraction from wrapping for a width beyond the
        // window.
        std::uint64_t offset = (window - std::min<std::uint64_t>(across, 384)) / 2;
        // Hires 240 repeats its pixel widths 1, 1, 2 over four columns, so its start has to stay
        // on a multiple of four. Widths on the mode's step of 8 do so already; 314 would give 3,
        // which becomes 0.
        if (mode == Mode::hires240) offset -= offset % 4;
        // Moves the origin from the window to the display. Both parts become signed before the
        // subtraction because the result can be below zero: width 384 gives 0 - 32 = -32, width
        // 352 gives 16 - 32 = -16.
        const auto left = static_cast<std::int32_t>(offset) - static_cast<std::int32_t>((window - 320) / 2);
        // A height of 100 lines leaves 100 spare and starts at 101; 200 lines or more start at 51.
        return {51 + less_or_zero(200, down) / 2, left};
    }
    }
    // The cases above return for each mode of the catalogue, so only a value outside it gets here.
    internal_error("mode value outside the catalogue");
}

} // namespace vardello
