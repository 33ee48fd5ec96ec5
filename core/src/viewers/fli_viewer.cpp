#include "viewers/fli_viewer.hpp"

#include <algorithm>
#include <functional>
#include <array>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "prg/asm.hpp"
#include "viewers/viewer_layout.hpp"
#include "viewers/viewer_start.hpp"

namespace vardello {
namespace {

using enum AddrMode;

// Name, lead cycles, cycles to wait in each line, and the wait at `sync`. A forced bad line takes
// 40 cycles: PAL's 63 leave 23 and the 6567R8's 65 leave 25. Two lda/sta pairs use 12 of them, so
// 11 and 13 remain.
constexpr std::array<FliViewerChip, 2> kChips = {{
    {"pal", 860, 11, 3},
    {"r8", 888, 13, 5},
}};

// Eight screens of 1 KB fill $4000 to $5FFF, up to the bitmap. The address is also the upper limit
// for the code.
constexpr std::uint16_t kScreensAddress = 0x4000;
constexpr std::size_t kScreensBytes = 8 * 1024;
constexpr std::size_t kColourRamBytes = 1000;
constexpr std::uint32_t kKernelLines = 196;
constexpr std::string_view kDelayLoopText = "a delay loop: a branch across a page takes a cycle more";

void nop(Asm& a) { asm_op(a, "nop", Imp, Operand::none()); }

void emit_wait(Asm& a, std::uint64_t n) { emit_fli_idle_cycles(a, n); }

// Loops use up most of the delay and nops the rest. The labels hold the chip's name and the
// address, so no two loops in the program share one.
void emit_opening_delay(Asm& a, const FliViewerChip& chip, std::uint64_t n) {
    n = emit_fli_delay_loops(a, n, [&](std::size_t at) { return fmt::format("dl_{}_{}", chip.name, at); });
    emit_wait(a, n);
}

// The lines are unrolled: a PAL line is 16 bytes, so its 196 lines alone take 3,136 bytes below
// the screens.
void emit_kernel(Asm& a, const FliViewerChip& chip) {
    asm_label_owned(a, "k_" + std::string(chip.name));
    asm_comment(a, fmt::format("cycle-exact: the {} kernel, from the stable raster's jmp: a delay, line 0's nops, then "
                               "each line's $D018 and $D011 writes (lines 1-{})",
                               fli_chip_display_name(chip.name), kKernelLines));
    // The `jmp (kvec)` that leads here takes 5 cycles, which count towards the lead.
    emit_opening_delay(a, chip, chip.lead_cycles > 5 ? chip.lead_cycles - 5 : 0);
    for (int i = 0; i < 8; ++i) nop(a);
    for (std::uint32_t y = 1; y <= kKernelLines; ++y) {
        asm_imm(a, "lda", static_cast<std::uint8_t>(((y * 16) & 0x70) | 0x08));
        asm_op_addr(a, "sta", Abs, 0xD018);
        emit_wait(a, chip.line_wait);
        asm_imm(a, "lda", static_cast<std::uint8_t>(((y + 3) & 7) | 0x38));
        asm_op_addr(a, "sta", Abs, 0xD011);
    }
    asm_op_label(a, "jmp", Abs, "frame");
}

struct CodeInputs {
    std::uint8_t d016;
    std::uint8_t border;
    std::uint8_t bg;
    std::optional<std::span<const std::uint8_t>> colour_ram;
};

// Assembles the whole program once for a given padding. The order of `chips` is also the order of
// the tables that the start code reads with X, so it has to match what the video standard test
// leaves there.
Result<Asm> viewer_code(const CodeInputs& in, std::span<const FliViewerChip> chips, std::size_t pad) {
    Asm a = asm_new(viewer_code_origin(), false);
    emit_fli_viewer_start(a);
    emit_fli_vic_bank_1(a);
    const std::array<RegisterSetting, 3> registers = {{{0xD016, in.d016}, {0xD020, in.border}, {0xD021, in.bg}}};
    emit_register_settings(a, registers);
    if (in.colour_ram) emit_fli_colour_ram_copy(a);
    emit_fli_frame_code(a,
                        "each frame: line 0's registers at line 251, then interrupts at lines 35 and 36 for a stable "
                        "raster, then the kernel",
                        [](Asm&) {});
    emit_fli_stable_raster(a, pad);

    for (const FliViewerChip& chip : chips) emit_kernel(a, chip);

    std::vector<FliChipWait> waits;
    for (const FliViewerChip& chip : chips) waits.push_back({chip.name, chip.sync_wait});
    if (auto tables = emit_fli_viewer_tables(a, waits, in.colour_ram); !tables) return std::unexpected(tables.error());
    return a;
}

// The chip's three bytes patched in at `sync`: jmp sync_end (3 cycles) or nop, bit $00 (5).
Result<std::array<Operand, 3>> sync_code(const FliChipWait& chip) {
    // Both forms fill exactly three bytes, so `sync_end` stays put whichever the start code
    // writes. Any other wait is refused.
    if (chip.sync_wait == 3) return std::array<Operand, 3>{Operand::num(0x4C), Operand::lo("sync_end"), Operand::hi("sync_end")};
    if (chip.sync_wait == 5) return std::array<Operand, 3>{Operand::num(0xEA), Operand::num(0x24), Operand::num(0x00)};
    return std::unexpected(
        EngineError::message(fmt::format("{}: no stable raster wait of {} cycles", chip.name, chip.sync_wait)));
}

} // namespace

// Every name but "pal" gets the NTSC text.
std::string fli_chip_display_name(std::string_view name) { return name == "pal" ? "PAL (6569)" : "NTSC (6567R8)"; }

// Spends n cycles without touching A, X or Y. n must not be 1, as no 6502 instruction is that
// short.
void emit_fli_idle_cycles(Asm& a, std::uint64_t n) {
    // An odd count stops at 3, which a zero page `bit` spends: 11 cycles are four nops and one
    // `bit`.
    while (n >= 4 || n == 2) {
        nop(a);
        n -= 2;
    }
    if (n == 3) asm_op_byte(a, "bit", Zp, 0x00);
}

// Emits loops while at least 60 cycles remain and returns the rest for the caller to spend. The
// loops overwrite Y.
std::uint64_t emit_fli_delay_loops(Asm& a, std::uint64_t n, const std::function<std::string(std::size_t)>& label_at) {
    while (n >= 60) {
        const std::size_t at = asm_code_end(a);
        // The loop starts behind the two-byte ldy and its branch ends at at + 5. If these lie on
        // different pages, a taken bne costs an extra cycle, so a nop moves the loop on. From
        // $10FC two nops are needed, which puts the loop at $1100.
        if (((at + 2) >> 8) != ((at + 5) >> 8)) {
            nop(a);
            n -= 2;
            continue;
        }
        // The loop costs 5k + 1 cycles: 2 for ldy, 5 a round, one less for the last bne. Taking 4
        // off first leaves at least 3 cycles over, and so not the 1 that cannot be spent. For 855,
        // k is 170, the loop takes 851 and 4 remain.
        const std::uint64_t k = std::min<std::uint64_t>((n - 4) / 5, 255);
        asm_imm(a, "ldy", static_cast<std::uint8_t>(k));
        std::string label = label_at(asm_code_end(a));
        asm_label(a, label);
        asm_op(a, "dey", Imp, Operand::none());
        asm_op_label(a, "bne", Rel, label);
        asm_branch_page_check(a, label, 0, kDelayLoopText);
        n -= 5 * k + 1;
    }
    return n;
}

// Must run before the frame code: it fills in `kvec` and the bytes at `sync`, which hold
// placeholders until then.
void emit_fli_viewer_start(Asm& a) {
    asm_label(a, "start");
    asm_comment(a, "the vectors, the ROMs and the interrupts off, 1 MHz on an Ultimate in a turbo register mode");
    asm_op(a, "sei", Imp, Operand::none());
    // Stores to these addresses reach the RAM under the KERNAL even while the ROM is visible, so
    // the vectors are in place before $01 switches it out.
    const std::array<std::uint16_t, 2> vectors = {0xFFFA, 0xFFFE};
    for (const std::uint16_t v : vectors) {
        asm_op(a, "lda", Imm, Operand::lo("rti"));
        asm_op_addr(a, "sta", Abs, v);
        asm_op(a, "lda", Imm, Operand::hi("rti"));
        asm_op_addr(a, "sta", Abs, static_cast<std::uint16_t>(v + 1));
    }
    asm_imm(a, "lda", 0x35);
    asm_op_addr(a, "sta", Abs, 0x0001);
    asm_imm(a, "lda", 0x7F);
    asm_op_addr(a, "sta", Abs, 0xDC0D);
    asm_op_addr(a, "sta", Abs, 0xDD0D);
    // Reading the two CIA registers clears interrupts that were already pending when they were
    // masked.
    asm_op_addr(a, "lda", Abs, 0xDC0D);
    asm_op_addr(a, "lda", Abs, 0xDD0D);
    asm_imm(a, "lda", 0x00);
    // Sprites are switched off too, since their fetches would take cycles from the timed code.
    for (const std::uint16_t reg : std::array<std::uint16_t, 4>{0xD01A, 0xD015, 0xD030, 0xD031}) asm_op_addr(a, "sta", Abs, reg);

    asm_emit_video_standard_test(a);

    // X comes from the video standard test and picks the chip's entry in each table.
    asm_op_label(a, "lda", Absx, "kvec_lo");
    asm_op_label(a, "sta", Abs, "kvec");
    asm_op_label(a, "lda", Absx, "kvec_hi");
    asm_op(a, "sta", Abs, Operand::off("kvec", 1));
    asm_op_label(a, "lda", Absx, "sync0");
    asm_op_label(a, "sta", Abs, "sync");
    asm_op_label(a, "lda", Absx, "sync1");
    asm_op(a, "sta", Abs, Operand::off("sync", 1));
    asm_op_label(a, "lda", Absx, "sync2");
    asm_op(a, "sta", Abs, Operand::off("sync", 2));
}

// Changes the two bank bits alone; the port's other bits, which serve the serial bus among others,
// keep their values.
void emit_fli_vic_bank_1(Asm& a) {
    asm_op_addr(a, "lda", Abs, 0xDD00);
    asm_imm(a, "and", 0xFC);
    asm_imm(a, "ora", 0x02);
    asm_op_addr(a, "sta", Abs, 0xDD00);
}

void emit_fli_colour_ram_copy(Asm& a) {
    asm_imm(a, "ldx", 0x00);
    asm_label(a, "ccopy");
    // Four stretches of 250 bytes share one index, so the loop ends at $FA and covers exactly
    // 1,000 cells, $D800 to $DBE7.
    for (const std::uint16_t off : std::array<std::uint16_t, 4>{0, 250, 500, 750}) {
        asm_op(a, "lda", Absx, Operand::off("color_ram", off));
        asm_op_addr(a, "sta", Absx, static_cast<std::uint16_t>(0xD800 + off));
    }
    asm_op(a, "inx", Imp, Operand::none());
    asm_imm(a, "cpx", 0xFA);
    asm_op_label(a, "bne", Rel, "ccopy");
}

void emit_fli_frame_code(Asm& a, std::string_view comment, const std::function<void(Asm&)>& at_line_251) {
    asm_comment(a, comment);
    asm_label(a, "frame");
    // The interrupts are left without an rti, so their return data would pile up on the stack if
    // it were not reset each frame.
    asm_imm(a, "ldx", 0xFF);
    asm_op(a, "txs", Imp, Operand::none());

    asm_label(a, "w0");
    asm_op_addr(a, "lda", Abs, 0xD012);
    asm_imm(a, "cmp", 0xFB);
    asm_op_label(a, "bne", Rel, "w0");
    at_line_251(a);
    asm_imm(a, "lda", 0x3B);
    asm_op_addr(a, "sta", Abs, 0xD011);
    asm_imm(a, "lda", 0x08);
    asm_op_addr(a, "sta", Abs, 0xD018);
    asm_op(a, "lda", Imm, Operand::lo("irq1"));
    asm_op_addr(a, "sta", Abs, 0xFFFE);
    asm_op(a, "lda", Imm, Operand::hi("irq1"));
    asm_op_addr(a, "sta", Abs, 0xFFFF);
    asm_imm(a, "lda", 0x23);
    asm_op_addr(a, "sta", Abs, 0xD012);
    // Clears an old raster interrupt before the enable, so it cannot fire at once on the wrong
    // line.
    asm_imm(a, "lda", 0x01);
    asm_op_addr(a, "sta", Abs, 0xD019);
    asm_op_addr(a, "sta", Abs, 0xD01A);
    asm_op(a, "cli", Imp, Operand::none());

    asm_label(a, "idle");
    asm_op_label(a, "jmp", Abs, "idle");
}

void emit_fli_stable_raster(Asm& a, std::size_t pad) {
    // The bytes follow the endless `jmp idle`, so they are not run; they just shift what comes
    // after.
    if (pad > 0) {
        asm_comment(a, "(padding: keeps d1's loop below on one page)");
        asm_bytes(a, std::vector<std::uint8_t>(pad, 0), 16);
    }

    asm_comment(a, "cycle-exact from here: interrupt 1 at line 35 sets interrupt 2 at 36 and waits in nops; the last "
                   "cycle by comparing $D012 across the line's end");
    asm_label(a, "irq1");
    asm_op(a, "lda", Imm, Operand::lo("irq2"));
    asm_op_addr(a, "sta", Abs, 0xFFFE);
    asm_op(a, "lda", Imm, Operand::hi("irq2"));
    asm_op_addr(a, "sta", Abs, 0xFFFF);
    asm_op_addr(a, "inc", Abs, 0xD012);
    asm_imm(a, "lda", 0x01);
    asm_op_addr(a, "sta", Abs, 0xD019);
    // X keeps the stack pointer for irq2, so nothing up to there may change X. The cli lets irq2
    // break into irq1.
    asm_op(a, "tsx", Imp, Operand::none());
    asm_op(a, "cli", Imp, Operand::none());
    // 60 cycles of two-cycle instructions: irq2 strikes among them, so its start varies by one
    // cycle at most.
    for (int i = 0; i < 30; ++i) nop(a);

    asm_label(a, "irq2");
    // Drops what the second interrupt pushed.
    asm_op(a, "txs", Imp, Operand::none());
    // Eight rounds take 41 cycles with the ldx, as long as the loop lies on one page.
    asm_imm(a, "ldx", 0x08);
    asm_label(a, "d1");
    asm_op(a, "dex", Imp, Operand::none());
    asm_op_label(a, "bne", Rel, "d1");
    asm_branch_page_check(a, "d1", 0, kDelayLoopText);

    asm_label(a, "sync");
    asm_comment(a, "the chip's wait (set at the start from sync0-sync2): 3 cycles (jmp sync_end) or 5 (nop, bit $00)");
    asm_bytes(a, std::array<std::uint8_t, 3>{0xEA, 0xEA, 0xEA}, 16);
    asm_label(a, "sync_end");
    // The two reads straddle the end of the line. If they agree, the beq is taken and costs 3
    // cycles; if not, 2. Its target is the next instruction, so the path is the same and the last
    // cycle of variation disappears.
    asm_op_addr(a, "lda", Abs, 0xD012);
    asm_op_addr(a, "cmp", Abs, 0xD012);
    asm_op_label(a, "beq", Rel, "stable");
    asm_label(a, "stable");
    asm_op(a, "sei", Imp, Operand::none());
    // Raster interrupts stay off during the kernel; the frame code turns them on again.
    asm_imm(a, "lda", 0x00);
    asm_op_addr(a, "sta", Abs, 0xD01A);
    asm_imm(a, "lda", 0x01);
    asm_op_addr(a, "sta", Abs, 0xD019);
    asm_op_label(a, "jmp", Ind, "kvec");
}

Result<void> emit_fli_viewer_tables(Asm& a, std::span<const FliChipWait> chips,
                                    std::optional<std::span<const std::uint8_t>> colour_ram) {
    asm_label(a, "rti");
    asm_op(a, "rti", Imp, Operand::none());

    // With kvec at $12FF, the jump would take its high byte from $1200 and not $1300. One byte of
    // padding moves it to the next page.
    if ((a.here() & 0xFF) == 0xFF) {
        asm_comment(a, "(padding: kvec not at $xxFF)");
        asm_bytes(a, std::array<std::uint8_t, 1>{0}, 16);
    }
    asm_label(a, "kvec");
    asm_comment(a, "the chip's kernel (jmp (kvec)), then the kernels' addresses and the chips' waits");
    asm_bytes(a, std::array<std::uint8_t, 2>{0, 0}, 16);
    asm_branch_page_check(a, "kvec", 1, "jmp (kvec) reads its high byte from kvec's page (the 6502's indirect jmp bug)");

    // Low and high bytes go in separate tables in the order of `chips`, so one X serves both.
    std::vector<Operand> lo, hi;
    for (const FliChipWait& chip : chips) {
        lo.push_back(Operand::lo("k_" + std::string(chip.name)));
        hi.push_back(Operand::hi("k_" + std::string(chip.name)));
    }
    asm_label(a, "kvec_lo");
    asm_byte_exprs(a, std::move(lo));
    asm_label(a, "kvec_hi");
    asm_byte_exprs(a, std::move(hi));

    // Turned on its side: sync0 holds the first byte of every chip, sync1 the second, sync2 the
    // third. For PAL and the 6567R8, sync0 is $4C, $EA.
    std::array<std::vector<Operand>, 3> sync;
    for (const FliChipWait& chip : chips) {
        auto code = sync_code(chip);
        if (!code) return std::unexpected(code.error());
        for (std::size_t b = 0; b < 3; ++b) sync[b].push_back((*code)[b]);
    }
    for (std::size_t b = 0; b < 3; ++b) {
        asm_label_owned(a, fmt::format("sync{}", b));
        asm_byte_exprs(a, std::move(sync[b]));
    }

    if (colour_ram) {
        asm_label(a, "color_ram");
        asm_comment(a, "color RAM, a byte a cell; copied to $D800");
        asm_bytes(a, *colour_ram, 40);
    }
    return {};
}

// Measures the code before it is moved away. An end of exactly $4000 still fits, and `colour_ram`
// affects the segment's title alone.
Result<std::vector<ProgramSegment>> fli_viewer_code_segments(Asm code, bool colour_ram) {
    const std::size_t end = asm_code_end(code);
    if (end > kScreensAddress)
        return std::unexpected(EngineError::message(
            fmt::format("the viewer reaches ${:04X}, past the screens at ${:04X}", end, kScreensAddress)));
    std::vector<ProgramSegment> segments;
    segments.push_back(basic_segment(viewer_code_origin()));
    auto code_part = code_segment(colour_ram ? "the viewer and its kernels, then the color RAM's bytes"
                                             : "the viewer and its kernels",
                                  std::move(code));
    if (!code_part) return std::unexpected(code_part.error());
    segments.push_back(std::move(*code_part));
    return segments;
}

// `attempt` must build the full code anew for each padding and define `d1`. An error from it ends
// the search.
Result<Asm> fli_code_with_padding(const std::function<Result<Asm>(std::size_t pad)>& attempt) {
    for (std::size_t pad = 0; pad < 256; ++pad) {
        auto code = attempt(pad);
        if (!code) return std::unexpected(code.error());
        const auto d1 = code->labels.find("d1");
        ensure(d1 != code->labels.end(), "an FLI viewer's code has its d1 loop");
        // dex and bne take three bytes, so d1 + 3 is where the branch counts from. With d1 at
        // $10FD that is $1100, another page, and the next padding is tried.
        if ((d1->second >> 8) == ((d1->second + 3) >> 8)) return code;
    }
    return std::unexpected(EngineError::message("the viewer's loop crosses a page with every padding"));
}

std::span<const FliViewerChip> fli_viewer_chips() { return kChips; }

Result<C64Program> build_fli_viewer(const FliViewerPicture& picture, std::uint8_t border,
                                    std::span<const FliViewerChip> chips) {
    // Multicolor data begins with 1,280 bytes that are skipped here; then come the screens and the
    // bitmap. Multicolor thus needs at least 17,472 bytes and hires 16,192.
    const std::size_t screens = picture.multicolor ? 1280 : 0;
    ensure(picture.data.size() >= screens + kScreensBytes + kViewerBitmapBytes, "FLI viewer data shorter than its kind's");
    ensure(!picture.colour_ram || picture.colour_ram->size() == kColourRamBytes, "FLI viewer colour RAM not of 1,000 cells");

    // $D016 becomes $18 for multicolor and $08 for hires. A picture without a background gets
    // colour 0.
    const CodeInputs inputs{static_cast<std::uint8_t>((picture.multicolor ? 16 : 0) + 8),
                            static_cast<std::uint8_t>(border & 0x0F),
                            static_cast<std::uint8_t>(picture.background.value_or(0) & 0x0F), picture.colour_ram};

    // The padding that keeps d1's dex/bne loop on one page; each try starts afresh.
    auto code = fli_code_with_padding([&](std::size_t pad) { return viewer_code(inputs, chips, pad); });
    if (!code) return std::unexpected(code.error());

    auto head = fli_viewer_code_segments(std::move(*code), picture.multicolor);
    if (!head) return std::unexpected(head.error());
    std::vector<ProgramSegment> segments = std::move(*head);

    std::vector<DataLabel> screen_labels;
    for (std::size_t s = 0; s < 8; ++s)
        screen_labels.push_back({1024, fmt::format("screen {}: the colors of every line y with y mod 8 = {}", s, s)});
    segments.push_back(data_segment_with_labels(
        data_segment(kScreensAddress, "screens", "eight screens of 1 KB ($D018 picks one a line)",
                     picture.data.subspan(screens, kScreensBytes), 40),
        std::move(screen_labels)));
    segments.push_back(data_segment(kViewerBitmapAddress, "bitmap",
                                    fmt::format("the {} bitmap, cell by cell", picture.multicolor ? "multicolor" : "hires"),
                                    picture.data.subspan(screens + kScreensBytes, kViewerBitmapBytes), 16));

    std::vector<std::string> facts = {
        "$01 = $35: BASIC and the KERNAL switched out, I/O in. The IRQ vector ($FFFE) is set each frame (irq1, irq2: "
        "interrupts at lines 35 and 36 for a stable raster); NMI ($FFFA) points at `rti`. The interrupts never return: "
        "the stack is reset each frame.",
        "$D030 and $D031 written 0: 1 MHz on an Ultimate in a turbo register mode (a stock C64 has no such registers).",
        "VIC bank 1 ($DD00 bits 0-1 %10): the screens at $4000-$5FFF, the bitmap at $6000.",
        "No zero page but $01. Any PAL (6569) or NTSC (6567R8) C64 at 1 MHz, or a Drean (the 6567R8's kernel; checked "
        "in VICE's model of it): the program finds its chip and runs that kernel.",
        "The kernels hold the CPU from line 35 to line 247; the rest of the frame is the wait in `idle` (free time from "
        "line 248 to 34, but the frame's code at line 251 must stay on time).",
        "It never returns.",
    };
    auto program = link_program(std::move(segments), std::move(facts));
    if (!program) return std::unexpected(program.error());
    return fli_viewer_memory_notes(std::move(*program));
}

// Adds the vectors' range, which no segment covers, and the list of what to replace for another
// picture.
C64Program fli_viewer_memory_notes(C64Program program) {
    return program_with_memory_notes(std::move(program), {{0xFFFA, 0xFFFF, "the NMI and IRQ vectors"}},
                                     "the screens, bitmap and color_ram blocks, and the background and border "
                                     "immediates in the code ($D021, $D020 at the start)");
}

} // namespace vardello
