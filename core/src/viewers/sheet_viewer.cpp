/*
 * Builds a C64 program that shows a sheet of up to 8 by 9 sprites by reusing one hardware sprite
 * per column. The geometry centres the sheet, and its Y values feed both the sprite registers and
 * the handler's row waits, so position and timing move together. The builder emits the setup code
 * and the interrupt handler, packs the sprite blocks into one kilobyte screen per row, then links
 * code and data. The two halves agree through the slot numbering: a pointer byte equals its
 * block's slot, and the handler selects screen r for row r.
 */
#include "viewers/sheet_viewer.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>

#include "viewers/viewer_start.hpp"

namespace vardello {
namespace {

using enum AddrMode;

constexpr std::uint16_t kScreens = 0x4000;
constexpr std::size_t kScreenBytes = 1024;
constexpr std::size_t kSlotsPerScreen = 16;
// The eight pointers fill $3F8-$3FF, inside slot 15 ($3C0-$3FF), so a block there would be
// overwritten.
constexpr std::uint16_t kPointers = 0x3F8;
constexpr std::uint8_t kIrqLine = 40;
constexpr std::uint8_t kDisplayOnLine = 49;

// The high nybble of $D018 picks the kilobyte within the bank: row 3 gives $32, the screen at
// $4C00.
std::uint8_t screen_select(std::size_t row) { return static_cast<std::uint8_t>(row * 16 + 2); }

} // namespace

// Centres the sheet in the 320 by 200 window. Nine rows leave 11 spare lines, so half would be 5
// and the floor of 6 applies: the first Y is 56 and the last 224. Eight columns give left = 64 +
// 24 = 88.
SheetGeometry sheet_geometry(std::size_t columns, std::size_t rows) {
    SheetGeometry g;
    const std::int64_t spare = 200 - 21 * static_cast<std::int64_t>(rows);
    const std::int64_t top = spare / 2;
    g.top = top >= 7 ? static_cast<std::uint32_t>(top) : 6;
    g.left = static_cast<std::uint32_t>((320 - 24 * static_cast<std::int64_t>(columns)) / 2 + 24);
    return g;
}

// Skips one slot after every 15 sprites: sprite 14 stays in slot 14, sprite 15 goes to slot 16,
// sprite 71 to slot 75.
std::size_t sheet_block_slot(std::size_t sprite) { return sprite + sprite / 15; }

Result<C64Program> build_sprite_sheet_viewer(const SheetViewerInput& in) {
    // These limits also keep the later narrowing valid: the largest raster line used is 224 + 22 =
    // 246, which fits the 8 bits of $D012.
    if (in.columns < 1 || in.columns > kSheetMaxColumns || in.rows < 1 || in.rows > kSheetMaxRows ||
        in.blocks.size() != in.columns * in.rows || in.colours.size() < in.columns)
        return std::unexpected(EngineError::message("a sprite sheet viewer shows 1 to 8 sprites across, 1 to 9 down"));

    const SheetGeometry g = sheet_geometry(in.columns, in.rows);
    const auto mask = static_cast<std::uint8_t>((1u << in.columns) - 1);
    const std::uint8_t background = in.background & 0x0F;
    auto y_of = [&](std::size_t r) { return static_cast<std::uint8_t>(g.row_y(r)); };

    Asm a = asm_new(viewer_code_origin(), false);
    emit_viewer_start(a);
    asm_comment(a, "the raster interrupt `irq`, the sprites' registers for the first row, the colors");
    asm_op(a, "lda", Imm, Operand::lo("irq"));
    sta(a, 0xFFFE);
    asm_op(a, "lda", Imm, Operand::hi("irq"));
    sta(a, 0xFFFF);
    std::vector<RegisterSetting> settings = {
        {0xD018, 0x02},
        {0xD016, 0x08},
        {0xD020, background},
        {0xD021, background},
        {0xD025, static_cast<std::uint8_t>(in.sprite_colour_1 & 0x0F)},
        {0xD026, static_cast<std::uint8_t>(in.sprite_colour_2 & 0x0F)},
        {0xD01C, mask},
    };
    std::uint8_t high_bits = 0;
    for (std::size_t c = 0; c < in.columns; ++c) {
        const std::uint32_t x = g.column_x(c);
        // Sprite X has nine bits, the ninth in $D010. Only the eighth column of a full-width sheet
        // needs it: 88 + 7 * 24 = 256.
        if (x >= 256) high_bits |= static_cast<std::uint8_t>(1u << c);
        settings.push_back({static_cast<std::uint16_t>(0xD000 + 2 * c), static_cast<std::uint8_t>(x & 0xFF)});
        settings.push_back({static_cast<std::uint16_t>(0xD001 + 2 * c), y_of(0)});
        settings.push_back({static_cast<std::uint16_t>(0xD027 + c), static_cast<std::uint8_t>(in.colours[c] & 0x0F)});
    }
    settings.push_back({0xD010, high_bits});
    settings.push_back({0xD015, mask});
    emit_register_settings(a, settings);
    // Without badlines the VIC stays idle and draws this byte across the window; its set bits
    // would show as stripes behind the sprites.
    asm_imm(a, "lda", 0x00);
    sta(a, 0x7FFF);
    asm_imm(a, "lda", kIrqLine);
    sta(a, 0xD012);
    asm_imm(a, "lda", 0x01);
    // Writing 1 clears a raster interrupt already latched, before the next store enables the
    // source with the same value.
    sta(a, 0xD019);
    sta(a, 0xD01A);
    asm_op(a, "cli", Imp, Operand::none());
    asm_comment(a, "the interrupt does the rest: code of your own can run here instead");
    emit_viewer_ending(a);

    asm_comment(a, "timed (polls of $D012), line 40 each frame: the display on (no badline), then each row's Y and "
                   "pointers as the beam passes; each write must land on its line, so code added here must stay short");
    asm_label(a, "irq");
    asm_op(a, "pha", Imp, Operand::none());
    emit_raster_wait(a, "den", kDisplayOnLine);
    asm_imm(a, "lda", 0x1B);
    sta(a, 0xD011);
    for (std::size_t r = 0; r < in.rows; ++r) {
        const bool last = r + 1 == in.rows;
        // The VIC has matched Y by this line and draws all 21 lines regardless, so the register
        // can already take the next row's value. The last row puts back row 0's Y for the next
        // frame.
        emit_raster_wait(a, fmt::format("y{}", r), static_cast<std::uint8_t>(y_of(r) + 1));
        asm_imm(a, "lda", last ? y_of(0) : y_of(r + 1));
        for (std::size_t c = 0; c < in.columns; ++c) sta(a, static_cast<std::uint16_t>(0xD001 + 2 * c));
        if (last) break;
        // The next row's Y is 21 lines further on, the old row's last drawn line. Switching
        // earlier would give the old row the new pointers.
        emit_raster_wait(a, fmt::format("p{}", r), y_of(r + 1));
        asm_imm(a, "lda", screen_select(r + 1));
        sta(a, 0xD018);
    }
    // A sprite's last line is Y + 21, so Y + 22 is the first line clear of the sheet.
    emit_raster_wait(a, "end", static_cast<std::uint8_t>(y_of(in.rows - 1) + 22));
    asm_imm(a, "lda", 0x02);
    sta(a, 0xD018);
    asm_imm(a, "lda", 0x0B);
    sta(a, 0xD011);
    asm_imm(a, "lda", 0x01);
    sta(a, 0xD019);
    asm_op(a, "pla", Imp, Operand::none());
    asm_op(a, "rti", Imp, Operand::none());

    // The screens: sprite blocks packed into slots 0-14 of each kilobyte, each row's pointers in
    // its own screen's last bytes.
    const std::size_t sprites = in.columns * in.rows;
    std::vector<std::vector<std::uint8_t>> screens(in.rows, std::vector<std::uint8_t>(kScreenBytes, 0));
    std::vector<std::vector<DataLabel>> labels(in.rows);
    std::vector<std::optional<std::size_t>> in_slot(in.rows * kSlotsPerScreen);
    for (std::size_t v = 0; v < sprites; ++v) {
        const std::size_t slot = sheet_block_slot(v);
        ensure(slot / kSlotsPerScreen < in.rows, "a sprite block lies past the sheet's screens");
        std::copy(in.blocks[v].begin(), in.blocks[v].end(),
                  screens[slot / kSlotsPerScreen].begin() + static_cast<std::ptrdiff_t>(slot % kSlotsPerScreen * 64));
        in_slot[slot] = v;
        // A block and its pointer may lie in different screens. With 8 columns, sprite 8 has its
        // block in screen 0, slot 8, but its pointer in screen 1 at $3F8.
        const std::size_t row = v / in.columns;
        screens[row][kPointers + v % in.columns] = static_cast<std::uint8_t>(slot);
    }
    std::vector<ProgramSegment> data;
    for (std::size_t r = 0; r < in.rows; ++r) {
        std::vector<DataLabel> runs;
        for (std::size_t s = 0; s < kSlotsPerScreen; ++s) {
            const std::size_t slot = r * kSlotsPerScreen + s;
            if (s == kSlotsPerScreen - 1)
                runs.push_back({64, fmt::format("(unused), then sprite row {}'s pointers at +$3F8 ($D018 = ${:02X} "
                                                "shows them)",
                                                r, screen_select(r))});
            else if (const auto v = in_slot[slot])
                runs.push_back({64, fmt::format("sprite {} (row {}, column {}): block {}", *v, *v / in.columns,
                                                *v % in.columns, slot)});
            else
                runs.push_back({64, "(unused)"});
        }
        data.push_back(data_segment_with_labels(
            data_segment_owned(static_cast<std::uint16_t>(kScreens + kScreenBytes * r), fmt::format("sprites_{}", r),
                               fmt::format("sprite row {}'s screen: sprite blocks (64 bytes: 21 rows of 3, then a 0) "
                                           "and the row's pointers",
                                           r),
                               std::move(screens[r]), 3),
            std::move(runs)));
    }

    std::vector<std::string> facts = {
        std::string(kFactRomsOut),
        "The IRQ vector ($FFFE) points at `irq`, a raster interrupt at line 40; NMI ($FFFA) at `rti`; the CIA "
        "interrupts off. `irq` saves A only (it uses no other register).",
        "VIC bank 1 ($DD00 bits 0-1 %10): a screen a sprite row from $4000 ($D018 switched between rows), the "
        "sprites' blocks in them; $7FFF (the idle state's byte) is 0.",
        "No badlines: $D011's display bit is set on line 49 and cleared after the last row, so the CPU loses only "
        "the sprites' cycles.",
        "No zero page but $01. Any C64, PAL or NTSC.",
        std::string(kFactMainLoop),
    };
    auto program = link_element_viewer(std::move(a), std::move(data), std::move(facts));
    if (!program) return std::unexpected(program.error());
    return sheet_viewer_notes(std::move(*program));
}

} // namespace vardello
