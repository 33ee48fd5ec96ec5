/*
 * Builds the C64 program for a bitmap with multiplexed sprites: it checks the input, emits the
 * start-up and one interrupt routine per handler, then links code, screen, sprite blocks and
 * bitmap. At run time the routines form a ring, each setting the raster line and IRQ vector of the
 * next. When the PAL wake is needed, the frame start exists twice: h0 with the top border sprites
 * held off, followed by hw, which turns them on, and h0n with the plain writes. The start-up picks
 * one by patching the vector and the routines that lead back to the frame start.
 */
#include "viewers/sprite_viewer.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "viewers/viewer_layout.hpp"
#include "viewers/viewer_start.hpp"

namespace vardello {

namespace {

using enum AddrMode;

// Tied to kFirstPointer: a pointer counts 64-byte steps from the bank's start, so 16 * 64 = $0400
// above $4000. Change both together.
constexpr std::uint16_t kBlocksAddress = 0x4400;
constexpr std::uint16_t kSpriteEnable = 0xD015;
constexpr std::uint8_t kFirstPointer = 16;
// A sprite whose Y register is at least this never matches a PAL line of 256 or more.
constexpr std::uint8_t kBorderY = 56;
// The wake's routine ends within two lines of its own.
constexpr std::uint8_t kWakeEnd = kPalWakeLine + 2;

std::string handler_label(std::size_t k) { return fmt::format("h{}", k); }

bool is_y_register(std::uint16_t address) { return address >= 0xD001 && address <= 0xD00F && address % 2 == 1; }

// The Y registers are the odd addresses, so $D005 gives 4 / 2 = sprite 2. The address must have
// passed is_y_register.
std::size_t y_register_sprite(std::uint16_t address) { return (address - 0xD001u) / 2; }

// The start-up's NTSC branch: the frame start without the wake, patched into the IRQ vector and
// into every vector load that leads back to the frame start.
void emit_video_standard_patch(Asm& a, std::span<const RasterInterrupt> handlers) {
    asm_comment(a, "the chip by the frame's last line: on NTSC the frame start is h0n (no PAL wake), patched into "
                   "the vector writes");
    asm_emit_frame_last_line(a, "chip1", "chip2");
    // A holds the low byte of the last line. PAL's 311 is $137 and gives $37; NTSC's 261 or 262
    // gives 5 or 6, falls through the bcs and gets patched.
    asm_imm(a, "cmp", 0x07);
    asm_op_label(a, "bcs", Rel, "pal");
    asm_op(a, "lda", Imm, Operand::lo("h0n"));
    sta(a, 0xFFFE);
    asm_op(a, "lda", Imm, Operand::hi("h0n"));
    sta(a, 0xFFFF);
    // These handlers have a next other than themselves, so emit_raster_handler gave each its _lo
    // and _hi labels. The label stands on the lda opcode; one byte on is the operand to overwrite.
    for (const std::size_t k : frame_end_handlers(handlers)) {
        asm_op(a, "lda", Imm, Operand::lo("h0n"));
        asm_op(a, "sta", Abs, Operand::off(fmt::format("h{}_lo", k), 1));
        asm_op(a, "lda", Imm, Operand::hi("h0n"));
        asm_op(a, "sta", Abs, Operand::off(fmt::format("h{}_hi", k), 1));
    }
    asm_label(a, "pal");
}

// None for a handler that follows itself: line and vector already point at it and needn't be
// written again. The index must have been checked by check_input.
std::optional<std::pair<std::uint8_t, std::string>> next_of(std::span<const RasterInterrupt> handlers, std::size_t k) {
    const std::size_t n = handlers[k].next;
    if (n == k) return std::nullopt;
    return std::pair{handlers[n].line, handler_label(n)};
}

Result<void> check_input(const SpriteViewerInput& input, bool wake, std::optional<TopBorderSprites> top) {
    // 112 blocks of 64 bytes are $1C00, which takes $4400 exactly up to the bitmap at $6000.
    if (input.blocks.size() > kMaxSpriteBlocks)
        return std::unexpected(
            EngineError::message(fmt::format("{} sprites: {} fit", input.blocks.size(), kMaxSpriteBlocks)));
    if (input.bitmap.size() != kViewerBitmapBytes || input.screen.size() != kViewerScreenBytes ||
        (input.colors && input.colors->size() != kViewerScreenBytes))
        return std::unexpected(
            EngineError::message("the viewer needs an 8,000-byte bitmap and 1,000-byte screen and colors"));
    const auto& handlers = input.handlers;
    if (handlers.empty()) return std::unexpected(EngineError::message("the raster code has no frame start"));
    for (std::size_t k = 0; k < handlers.size(); ++k)
        if (handlers[k].next >= handlers.size())
            return std::unexpected(EngineError::message(
                fmt::format("raster handler {}'s next ({}) isn't there", k, handlers[k].next)));
    if (wake && top) {
        const std::size_t n = handlers[0].next;
        if (n != 0 && handlers[n].line < kWakeEnd)
            return std::unexpected(EngineError::message(
                fmt::format("raster handler {}'s line ({}) is before the PAL wake's end", n, handlers[n].line)));
        // The sprites are off until the wake has written $D015, so one with a Y of 41 could miss
        // its first line.
        const auto lowest = lowest_top_border_y(handlers[0].writes, top->mask);
        if (lowest && *lowest < kWakeEnd)
            return std::unexpected(
                EngineError::message(fmt::format("a sprite's Y ({}) is above the PAL wake's line", *lowest)));
    }
    return {};
}

} // namespace

// Later writes replace earlier ones, so the values left at the end of handler 0 count. A sprite it
// enables without writing its Y is left out. With enable %101, Y0 = 50 and Y2 = 60, the mask is
// %001: 60 isn't below 56.
std::optional<TopBorderSprites> top_border_sprite_mask(std::span<const RasterInterrupt> handlers) {
    if (handlers.empty()) return std::nullopt;
    std::uint8_t enable = 0;
    std::array<std::optional<std::uint8_t>, 8> y{};
    for (const RegWrite& w : handlers[0].writes) {
        // A wait step's value is a raster line, not register data.
        if (w.kind != RegWrite::store) continue;
        if (w.address == kSpriteEnable) enable = w.value;
        if (is_y_register(w.address)) y[y_register_sprite(w.address)] = w.value;
    }
    std::uint8_t mask = 0;
    for (std::size_t k = 0; k < 8; ++k)
        if ((enable >> k & 1) != 0 && y[k] && *y[k] < kBorderY) mask |= static_cast<std::uint8_t>(1u << k);
    if (mask == 0) return std::nullopt;
    return TopBorderSprites{mask, enable};
}

// The steps keep their number and order; with enable $0F and mask $01 a write of $0F becomes $0E.
// A $D015 write of another value passes unchanged.
std::vector<RegWrite> hold_top_border_sprites(std::span<const RegWrite> writes, std::uint8_t enable, std::uint8_t mask) {
    std::vector<RegWrite> held(writes.begin(), writes.end());
    for (RegWrite& w : held)
        if (w.kind == RegWrite::store && w.address == kSpriteEnable && w.value == enable)
            w.value = static_cast<std::uint8_t>(enable & ~mask);
    return held;
}

// Takes in every write, even one replaced later, unlike top_border_sprite_mask, which keeps the
// last: Y values 41 and then 50 give 41, so the check errs on the strict side.
std::optional<std::uint8_t> lowest_top_border_y(std::span<const RegWrite> writes, std::uint8_t mask) {
    std::optional<std::uint8_t> lowest;
    for (const RegWrite& w : writes) {
        if (w.kind != RegWrite::store || !is_y_register(w.address)) continue;
        if ((mask >> y_register_sprite(w.address) & 1) == 0) continue;
        if (!lowest || w.value < *lowest) lowest = w.value;
    }
    return lowest;
}

// Handler 0 is left out on purpose: with the wake h0 leads to hw, and an h0n that follows itself
// has no vector load to patch.
std::vector<std::size_t> frame_end_handlers(std::span<const RasterInterrupt> handlers) {
    std::vector<std::size_t> ends;
    for (std::size_t k = 1; k < handlers.size(); ++k)
        if (handlers[k].next == 0) ends.push_back(k);
    return ends;
}

std::optional<std::pair<std::uint8_t, std::string>> frame_start_next(std::span<const RasterInterrupt> handlers) {
    if (handlers.empty() || handlers[0].next == 0) return std::nullopt;
    const std::size_t n = handlers[0].next;
    ensure(n < handlers.size(), "the frame start's next handler isn't there");
    return std::pair{handlers[n].line, handler_label(n)};
}

std::vector<DataLabel> sprite_block_labels(std::size_t n) {
    std::vector<DataLabel> labels;
    labels.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        labels.push_back({64, fmt::format("sprite block {}: pointer {}", i, i + kFirstPointer)});
    return labels;
}

void emit_raster_handler(Asm& a, const std::string& name, std::span<const RegWrite> writes,
                         const std::optional<std::pair<std::uint8_t, std::string>>& next) {
    const auto stores = std::ranges::count_if(writes, [](const RegWrite& w) { return w.kind == RegWrite::store; });
    const auto first_wait = std::ranges::find_if(writes, [](const RegWrite& w) { return w.kind == RegWrite::wait_line; });
    asm_comment(a, fmt::format("timed: raster interrupt {}, {} register writes{} (each must land before its sprite's "
                               "next use: keep code added here short)",
                               name, stores,
                               first_wait == writes.end() ? std::string()
                                                          : fmt::format(", waiting for line {} first", first_wait->value)));
    asm_label(a, name);
    // The interrupt itself saves the flags and rti restores them. X and Y aren't saved, so a step
    // added here must leave them alone or save them.
    asm_op(a, "pha", Imp, Operand::none());
    for (std::size_t i = 0; i < writes.size(); ++i) {
        const RegWrite& w = writes[i];
        if (w.kind == RegWrite::wait_line) {
            emit_raster_wait(a, fmt::format("{}_p{}", name, i), w.value);
            continue;
        }
        // A still holds the value after a write of the same value.
        const bool loaded = i > 0 && writes[i - 1].kind == RegWrite::store && writes[i - 1].value == w.value;
        // Values 1, 1, 2 become lda, sta, sta, lda, sta. A wait between two equal values forces a
        // new load, since the step before is then no store.
        if (!loaded) asm_imm(a, "lda", w.value);
        sta(a, w.address);
    }
    // Without this the interrupt would fire again right after the rti. It comes before the write
    // to $D012, so that a match with the new line isn't cleared along with the old one.
    asm_imm(a, "lda", 0x01);
    sta(a, 0xD019);
    if (next) {
        asm_imm(a, "lda", next->first);
        sta(a, 0xD012);
        // The label must stay directly on an immediate lda, because the start-up writes to the
        // byte after it. The two halves of the vector can change one by one, as interrupts are
        // masked until the rti.
        asm_label_owned(a, name + "_lo");
        asm_op(a, "lda", Imm, Operand::lo(next->second));
        sta(a, 0xFFFE);
        asm_label_owned(a, name + "_hi");
        asm_op(a, "lda", Imm, Operand::hi(next->second));
        sta(a, 0xFFFF);
    }
    asm_op(a, "pla", Imp, Operand::none());
    asm_op(a, "rti", Imp, Operand::none());
}

Result<C64Program> build_sprite_viewer(const SpriteViewerInput& input, bool pal_wake) {
    const std::optional<TopBorderSprites> top =
        pal_wake ? top_border_sprite_mask(input.handlers) : std::optional<TopBorderSprites>();
    if (auto checked = check_input(input, pal_wake, top); !checked) return std::unexpected(checked.error());
    const std::span<const RasterInterrupt> handlers = input.handlers;
    // Asking for the wake isn't enough: without a sprite in the top border the plain chain is
    // built, with no h0n and no patch.
    const bool wake = top.has_value();

    Asm a = asm_new(viewer_code_origin(), false);
    asm_label(a, "start");
    asm_comment(a, "the vectors, the ROMs and the CIA interrupts off, VIC bank 1, the mode and colors");
    asm_op(a, "sei", Imp, Operand::none());
    // The stores reach the RAM under the ROM, which the CPU reads its vectors from once $01 is
    // $35. They come first because sei doesn't hold back an NMI.
    for (const auto& [vector, label] : {std::pair<std::uint16_t, const char*>{0xFFFA, "nmi"}, {0xFFFE, "h0"}}) {
        asm_op(a, "lda", Imm, Operand::lo(label));
        sta(a, vector);
        asm_op(a, "lda", Imm, Operand::hi(label));
        sta(a, static_cast<std::uint16_t>(vector + 1));
    }
    asm_imm(a, "lda", 0x35);
    sta(a, 0x0001);
    asm_imm(a, "lda", 0x7F);
    sta(a, 0xDC0D);
    sta(a, 0xDD0D);
    // Reading the two registers clears interrupts already pending; the handlers acknowledge the
    // VIC alone and would never clear one from a CIA.
    asm_op_addr(a, "lda", Abs, 0xDC0D);
    asm_op_addr(a, "lda", Abs, 0xDD0D);
    asm_imm(a, "lda", 0x00);
    for (const std::uint16_t reg : {0xD015, 0xD017, 0xD01D}) sta(a, reg);
    // Changes the two bank bits and keeps the rest of the port as it was.
    asm_op_addr(a, "lda", Abs, 0xDD00);
    asm_imm(a, "and", 0xFC);
    asm_imm(a, "ora", 0x02);
    sta(a, 0xDD00);
    const std::array<RegisterSetting, 8> settings = {{
        {0xD018, 0x08},
        {0xD011, 0x3B},
        {0xD016, static_cast<std::uint8_t>(input.multicolor * 16 + 8)},
        {0xD021, static_cast<std::uint8_t>(input.background & 0x0F)},
        {0xD020, static_cast<std::uint8_t>(input.border & 0x0F)},
        {0xD025, static_cast<std::uint8_t>(input.sprite_colour_1 & 0x0F)},
        {0xD026, static_cast<std::uint8_t>(input.sprite_colour_2 & 0x0F)},
        {0xD01B, input.priority},
    }};
    emit_register_settings(a, settings);
    if (input.colors) emit_color_ram_copy_from_colors(a);
    // Must come after the vector is set to h0, which it overwrites on NTSC, and before the cli, so
    // that the first interrupt already takes the right frame start.
    if (wake) emit_video_standard_patch(a, handlers);
    asm_imm(a, "lda", handlers[0].line);
    sta(a, 0xD012);
    // Clears a raster flag left from before, then enables the raster interrupt with the same
    // value.
    asm_imm(a, "lda", 0x01);
    sta(a, 0xD019);
    sta(a, 0xD01A);
    asm_op(a, "cli", Imp, Operand::none());
    asm_comment(a, "the raster interrupts do the rest: code of your own can run here instead (they start within 13 "
                   "cycles of their line from this jmp; longer instructions or sei delay them)");
    asm_label(a, "main");
    asm_op_label(a, "jmp", Abs, "main");
    asm_label(a, "nmi");
    asm_op(a, "rti", Imp, Operand::none());

    if (wake) {
        const auto start_next = frame_start_next(handlers);
        emit_raster_handler(a, "h0", hold_top_border_sprites(handlers[0].writes, top->enable, top->mask),
                            std::pair{kPalWakeLine, std::string("hw")});
        const std::array<RegWrite, 1> wake_write = {{{RegWrite::store, top->enable, kSpriteEnable}}};
        // When handler 0 is the only one in the ring, start_next is none; hw must still name h0,
        // or the vector would stay on hw and the frame start would never run again.
        emit_raster_handler(a, "hw", wake_write, start_next ? start_next : std::pair{handlers[0].line, std::string("h0")});
        for (std::size_t k = 1; k < handlers.size(); ++k)
            emit_raster_handler(a, handler_label(k), handlers[k].writes, next_of(handlers, k));
        // Reached on NTSC only, through the patched vectors. With no next it writes no vector, and
        // the one patched in at start-up stays.
        emit_raster_handler(a, "h0n", handlers[0].writes, start_next);
    } else {
        for (std::size_t k = 0; k < handlers.size(); ++k)
            emit_raster_handler(a, handler_label(k), handlers[k].writes, next_of(handlers, k));
    }
    if (input.colors) {
        asm_label(a, "colors");
        asm_comment(a, "color RAM, a byte a cell: its third color (low nybble); copied to $D800");
        asm_bytes(a, *input.colors, 40);
    }

    const std::size_t end = asm_code_end(a);
    // end is the first free address, so code that stops right below the screen passes. The color
    // bytes are part of the code and count too.
    if (end > kViewerScreenAddress)
        return std::unexpected(EngineError::message(
            fmt::format("the viewer's code reaches ${:04X}, past the screen at ${:04X}", end, kViewerScreenAddress)));

    std::vector<ProgramSegment> segments;
    // Reads the origin before the next statement moves the assembler away.
    segments.push_back(basic_segment(a.origin));
    auto code = code_segment(input.colors ? "the viewer and its raster interrupts, then the color RAM's bytes"
                                          : "the viewer and its raster interrupts",
                             std::move(a));
    if (!code) return std::unexpected(code.error());
    segments.push_back(std::move(*code));
    segments.push_back(data_segment(kViewerScreenAddress, "screen",
                                    "the screen, a byte a cell, row by row: the bitmap's cell colors (the sprite "
                                    "pointers at $43F8, set by the interrupts)",
                                    input.screen, 40));
    if (!input.blocks.empty()) {
        std::vector<std::uint8_t> blocks;
        blocks.reserve(input.blocks.size() * 64);
        for (const SpriteBlock& b : input.blocks) blocks.insert(blocks.end(), b.begin(), b.end());
        // The labels take their count from input.blocks, not from the local vector, which is moved
        // in the same expression and may already be empty.
        segments.push_back(data_segment_with_labels(
            data_segment_owned(kBlocksAddress, "sprite_blocks",
                               fmt::format("the sprites' 64-byte blocks (21 rows of 3 bytes, then a 0), pointers {} on",
                                           kFirstPointer),
                               std::move(blocks), 3),
            sprite_block_labels(input.blocks.size())));
    }
    segments.push_back(
        data_segment(kViewerBitmapAddress, "bitmap", "the bitmap, cell by cell (8 bytes a cell, 40 cells a row)",
                     input.bitmap, 16));

    std::vector<std::string> facts = {
        std::string(kFactRomsOut),
        "The IRQ vector ($FFFE) points at the raster interrupts (h0 starts each frame; each sets the next one's line "
        "and vector: the lda #< / #> before the sta $FFFE / $FFFF); NMI ($FFFA) at `nmi`, an rti. The handlers save "
        "A only.",
        "VIC bank 1 ($DD00 bits 0-1 %10): the screen at $4000, the sprite blocks from $4400, the bitmap at $6000 "
        "($D018 = $08).",
        "No zero page but $01 (written with sta $0001). Any C64, PAL or NTSC, at 1 MHz.",
        std::string(kFactMainLoop),
    };
    auto program = link_program(std::move(segments), std::move(facts));
    if (!program) return std::unexpected(program.error());
    return sprite_viewer_notes(std::move(*program));
}

} // namespace vardello
