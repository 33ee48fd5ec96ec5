/*
 * Builds the C64 program that shows an FLI-with-sprites picture, and measures its timing. The
 * layers become memory parts, each chip gets its band writes placed, and the generated code is
 * linked with the screens, sprite blocks and bitmap. For each chip, fli_sprites_kernel_schedule
 * first works out 99 line pairs of register writes to the cycle, then emit_kernel spells them out
 * as instructions, so the two must agree on what each instruction costs. On the C64, the frame
 * code and the chosen chip's kernel take turns. The sprite bands' colours enter the code as
 * immediate values.
 */
#include "flispr/program.hpp"

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <tbb/task_arena.h>

#include "colour/palette.hpp"
#include "flispr/encode.hpp"
#include "prg/asm.hpp"
#include "viewers/fli_viewer.hpp"
#include "viewers/usage.hpp"
#include "viewers/viewer_start.hpp"

namespace vardello {
namespace {

using enum AddrMode;

// All three areas lie in VIC bank 1, $4000-$7FFF, and other values depend on them. The low bits of
// each $D018 value (8) put the bitmap $2000 into the bank, its high four bits count screens from
// the bank's start, and the sprite pointers start at 64 because 64 x 64 bytes is $1000, the
// blocks' offset. Moving an area means changing those too.
constexpr std::uint16_t kScreensAddress = 0x4000;
constexpr std::uint16_t kBlocksAddress = 0x5000;
constexpr std::uint16_t kBitmapAddress = 0x6000;
constexpr std::int32_t kKernelLinePairs = 99;
// Picture line at which each sprite's first band starts, sprite 0 first. The tops differ by
// sprite, so the band changes of the seven sprites fall on different lines; band_starting_at needs
// these to agree with the band table.
constexpr std::array<std::int32_t, kFliSpriteCount> kFirstTops = {-2, 0, -4, -6, -8, -10, -12};

std::atomic<std::uint64_t> frame_use_builds{0};

// Takes 6 cycles (2 for lda immediate, 4 for sta absolute), a cost that emit_kernel subtracts from
// its lead for each first band.
void lda_sta(Asm& a, std::uint8_t value, std::uint16_t reg) {
    asm_imm(a, "lda", value);
    asm_op_addr(a, "sta", Abs, reg);
}

// The band of sprite s that starts at line `line` (a multiple of 2): its place in the band table.
std::size_t band_starting_at(std::size_t s, std::int32_t line) {
    std::int32_t g = 0;
    for (std::size_t t = 0; t < s; ++t) g += (241 - kFirstTops[t]) / kSpriteBandLines;
    g += floor_div(line - kFirstTops[s], kSpriteBandLines);
    ensure(g >= 0 && g < static_cast<std::int32_t>(kSpriteBandCount), "a colour write of a band of the table");
    return static_cast<std::size_t>(g);
}

// The schedule counts 2 cycles for a nop, 6 for lda and sta absolute, and 7 with sta absolute,x.
// An instruction added to the line pair loop without a matching change in the schedule moves the
// later writes to other places on the screen.
Result<void> emit_kernel(Asm& a, const FliSpritesChip& chip, const BandWritePlan& plan,
                         const std::array<ColourIndex, kSpriteBandCount>& owns) {
    auto schedule = fli_sprites_kernel_schedule(chip, plan, owns);
    if (!schedule) return std::unexpected(schedule.error());
    asm_label_owned(a, fmt::format("k_{}", chip.name));
    asm_comment(a, fmt::format("cycle-exact: the {} kernel, from the stable raster's jmp: the first bands' Y, a delay, "
                               "then the 99 line pairs (an FLI line's $D011 write, then the line between's $D018 and "
                               "the sprite bands' changes)",
                               fli_chip_display_name(chip.name)));
    const BandYTables y_tables = fli_sprites_band_y_tables();
    for (const auto& [sprite, y] : y_tables.first_bands) lda_sta(a, y, static_cast<std::uint16_t>(0xD001 + 2 * sprite));

    // The 6 is the cost of one lda_sta above. Seven first bands use 42 cycles, so with the fixed 5
    // the lead must be at least 47; what is left over is spent in delay loops and then idle
    // instructions.
    const std::int32_t delay = chip.lead_cycles - 6 * static_cast<std::int32_t>(y_tables.first_bands.size()) - 5;
    ensure(delay >= 0, "a kernel's lead covers its first bands' Y writes");
    std::size_t loops = 0;
    // Labels must be unique in the whole program: the chip's name separates the kernels, and from
    // the second loop on a number separates the loops, as in dl_x, dl_x_2.
    const std::uint64_t rest = emit_fli_delay_loops(a, static_cast<std::uint64_t>(delay), [&](std::size_t) {
        return loops++ == 0 ? fmt::format("dl_{}", chip.name) : fmt::format("dl_{}_{}", chip.name, loops);
    });
    emit_fli_idle_cycles(a, rest);

    for (const KernelLinePair& pair : *schedule) {
        for (std::int32_t n = 0; n < pair.fli_nops; ++n) asm_op(a, "nop", Imp, Operand::none());
        // A slow store is sta absolute,x, which takes one cycle more than sta absolute. It reaches
        // the named register only while X is 0, so nothing that runs before it may leave another
        // value in X.
        if (pair.fli_d011) {
            asm_imm(a, "lda", *pair.fli_d011);
            asm_op_addr(a, "sta", pair.fli_d011_slow ? Absx : Abs, 0xD011);
        }
        for (const KernelWrite& w : pair.writes) {
            emit_fli_idle_cycles(a, static_cast<std::uint64_t>(w.wait));
            asm_imm(a, "lda", w.value);
            asm_op_addr(a, "sta", w.slow ? Absx : Abs, w.reg);
        }
        emit_fli_idle_cycles(a, static_cast<std::uint64_t>(pair.idle_after));
    }
    // The kernel is entered from an interrupt but leaves by a jump and not an rti; that works
    // because the stack is reset each frame.
    asm_op_label(a, "jmp", Abs, "frame");
    return {};
}

// `plans` runs parallel to `chips`: plans[c] must have been placed for chips[c], or a kernel would
// get writes timed for another chip.
Result<Asm> viewer_code(const FliSpritesParts& parts, bool multicolor, std::uint16_t shared,
                        const std::array<ColourIndex, kSpriteBandCount>& owns, std::uint8_t background,
                        std::span<const FliSpritesChip> chips, std::span<const BandWritePlan> plans, std::size_t pad) {
    Asm a = asm_new(viewer_code_origin(), false);
    emit_fli_viewer_start(a);

    asm_comment(a, "VIC bank 1, the mode, the colors, the sprites' fixed registers");
    emit_fli_vic_bank_1(a);
    const BandYTables y_tables = fli_sprites_band_y_tables();
    // In the sprite registers bit s belongs to sprite s. $7F covers sprites 0 to 6, while $7E
    // leaves out sprite 0, which therefore stays single width and, in hires, in front of the
    // bitmap while the others go behind its foreground pixels. Bit 4 of $D016 turns on multicolor.
    std::vector<RegisterSetting> registers = {
        {0xD016, static_cast<std::uint8_t>(multicolor ? 0x18 : 0x08)},
        {0xD020, 0},
        {0xD021, background},
        {0xD025, static_cast<std::uint8_t>(shared & 0xFF)},
        {0xD026, static_cast<std::uint8_t>(shared >> 8)},
        {0xD01C, 0x7F},
        {0xD017, 0x7F},
        {0xD01D, 0x7E},
        {0xD01B, static_cast<std::uint8_t>(multicolor ? 0x00 : 0x7E)},
        {0xD015, 0x7F},
        {0xD010, 0x40},
    };
    // Sprite X 24 is the picture's left edge, so sprite 0 covers the first 24 pixels and the
    // double-width sprites follow every 48. Sprite 6 belongs at 288, which doesn't fit a byte: bit
    // 6 of $D010 adds 256 to the 32 here.
    const std::array<std::uint8_t, kFliSpriteCount> x = {24, 48, 96, 144, 192, 240, 32};
    for (std::size_t s = 0; s < kFliSpriteCount; ++s) registers.push_back({static_cast<std::uint16_t>(0xD000 + 2 * s), x[s]});
    // Only the starting Y values. Each kernel writes the first bands' Y itself in every frame.
    for (std::size_t s = 0; s < kFliSpriteCount; ++s)
        registers.push_back({static_cast<std::uint16_t>(0xD001 + 2 * s), y_tables.last_y[s]});
    emit_register_settings(a, registers);

    if (parts.colour_ram) emit_fli_colour_ram_copy(a);

    emit_fli_frame_code(a,
                        "each frame: at line 251 every sprite's first band, line 0's registers, then interrupts at "
                        "lines 35 and 36 for a stable raster, then the kernel",
                        [&](Asm& f) {
                            // The kernels leave the registers at the last bands, so each frame
                            // must put back the colour and block of every sprite's band 0. The
                            // position e in the band table picks both, which is why blocks are
                            // stored in table order.
                            const SpriteBands& bands = sprite_bands();
                            for (std::size_t e = 0; e < bands.size(); ++e) {
                                if (bands[e].band != 0) continue;
                                const std::size_t s = bands[e].sprite;
                                lda_sta(f, owns[e], static_cast<std::uint16_t>(0xD027 + s));
                                // The VIC reads sprite pointers from the end of whichever screen
                                // $D018 selects, and the kernel changes screens every line pair,
                                // so all four screens need the same pointer.
                                for (std::uint16_t screen = 0; screen < 4; ++screen)
                                    lda_sta(f, static_cast<std::uint8_t>(64 + e),
                                            static_cast<std::uint16_t>(kScreensAddress + 0x400 * screen + 0x3F8 + s));
                            }
                        });
    emit_fli_stable_raster(a, pad);

    // The program holds one kernel for each chip of the table. The first schedule that doesn't fit
    // ends the build with its error.
    for (std::size_t c = 0; c < chips.size(); ++c)
        if (auto kernel = emit_kernel(a, chips[c], plans[c], owns); !kernel) return std::unexpected(kernel.error());

    std::vector<FliChipWait> waits;
    for (const FliSpritesChip& chip : chips) waits.push_back({chip.name, chip.sync_wait});
    // A view into `parts`, not a copy. It stays empty when the parts have no colour RAM, the same
    // condition that leaves out the copy loop above.
    std::optional<std::span<const std::uint8_t>> colour_ram;
    if (parts.colour_ram) colour_ram = std::span<const std::uint8_t>(*parts.colour_ram);
    if (auto tables = emit_fli_viewer_tables(a, waits, colour_ram); !tables) return std::unexpected(tables.error());
    return a;
}

constexpr std::string_view kFrameUseHow =
    "The kernel: interrupts at raster lines 35 and 36 for a stable raster, then one straight run of 99 line pairs (an "
    "FLI line, then a line between with the sprites' band changes), and the sprites' first bands set at line 251 "
    "(their Y after the stable raster: set below the picture, PAL's last lines would match it too). The 7 sprites' "
    "fetches stop the CPU on every line.";

// Builds and times the viewer of a blank picture. Band colours reach the kernel only as immediate
// values, so zeros don't change its cycle counts. If the viewer can't be built the result is JSON
// null, not an error, and fli_sprites_frame_use then keeps that null.
nlohmann::json measured_frame_use(bool multicolor) {
    frame_use_builds.fetch_add(1, std::memory_order_relaxed);
    const std::vector<std::uint8_t> blank(multicolor ? 160 * 200 : 320 * 200, 0);
    const std::array<ColourIndex, kSpriteBandCount> owns{};
    const FliSpritesSplit split = split_fli_sprites(blank, multicolor, {0, 0}, owns, std::nullopt, palette_table().front().rgb);
    const auto program = build_fli_sprites_viewer(split.layers, 0, owns, 0);
    if (!program) return nullptr;
    return clock_use_to_value(measure_viewer_timing(program->prg, kFrameUseHow));
}

} // namespace

Result<std::vector<KernelLinePair>> fli_sprites_kernel_schedule(const FliSpritesChip& chip, const BandWritePlan& plan,
                                                                const std::array<ColourIndex, kSpriteBandCount>& owns) {
    std::vector<KernelLinePair> out;
    std::int32_t carry = 0;
    for (std::int32_t i = 0; i < kKernelLinePairs; ++i) {
        const std::int32_t line = 2 * i + 1;
        KernelLinePair pair;
        std::int32_t start = chip.between_start, cycles = chip.between_cycles;
        // The VIC fetches new colours on a line whose low three bits equal the scroll bits of
        // $D011. Every fourth pair starts a cell row, where the scroll value 3 set at the end of
        // the pair before already matches, so it needs no write. The other pairs must force the
        // fetch.
        if (i % 4 != 0) {
            // Signed: a carried cycle may leave nothing (or less) to wait.
            const std::int32_t b = chip.d011_wait - carry;
            // A nop takes 2 cycles, so an odd wait is made up by the slow store: a wait of 5 is
            // two nops and sta absolute,x.
            pair.fli_nops = std::max(floor_div(b, 2), 0);
            pair.fli_d011 = static_cast<std::uint8_t>(0x38 + (2 * i + 3) % 8);
            pair.fli_d011_slow = b % 2 != 0;
        } else {
            pair.fli_nops = chip.skip_nops;
            // With no $D011 wait to shorten, the carry delays the start and shortens the span by
            // the same amount, so the pair still ends at the same cycle.
            start = chip.between_start + chip.skip_start + carry;
            cycles = chip.skip_between_cycles - carry;
        }

        std::vector<KernelWrite>& writes = pair.writes;
        // Selects the screen of the next line pair, i + 1, before its FLI line fetches from it.
        // For i = 1 the value is $28: screen 2 at $4800, with the bitmap at $6000.
        writes.push_back({0xD018, static_cast<std::uint8_t>(((i + 1) % 4) * 16 + 8), 0});
        // After the last pair of a cell row the scroll goes back to 3, so that the next row's
        // first line fetches by itself.
        if (i % 4 == 3) writes.push_back({0xD011, 0x3B, 0});
        if (const auto placed = plan.find(line); placed != plan.end())
            for (const LineWrite& w : placed->second) {
                std::uint8_t value = w.value;
                if (!w.has_value) {
                    ensure(w.reg >= 0xD027 && w.reg <= 0xD02D, "a colour write to a sprite's colour register");
                    value = owns[band_starting_at(w.reg - 0xD027u, 2 * i + 2)];
                }
                writes.push_back({w.reg, value, w.min_cycle});
            }
        // Earliest cycle first, since the loop below only moves forward in time. Register and
        // value settle ties, so the code made doesn't depend on the plan's own order; writes with
        // no earliest cycle (0) go to the front.
        std::stable_sort(writes.begin(), writes.end(), [](const KernelWrite& x, const KernelWrite& y) {
            if (x.min_cycle != y.min_cycle) return x.min_cycle < y.min_cycle;
            if (x.reg != y.reg) return x.reg < y.reg;
            return x.value < y.value;
        });

        // After its wait the lda starts; the store writes 5 cycles later (6 for sta abs,x).
        std::int32_t t = start;
        // With t = 10, an earliest cycle of 18 gives a wait of 3, a store at 18 and t = 19. An
        // earliest cycle of 16 would need a wait of 1, but no instruction is that short, so the
        // store is made slow and still lands on 16, with t = 17.
        for (KernelWrite& w : writes) {
            w.wait = w.min_cycle == 0 ? 0 : std::max(static_cast<std::int32_t>(w.min_cycle) - t - 5, 0);
            if (w.wait == 1) {
                w.wait = 0;
                w.slow = true;
            }
            w.cycle = t + w.wait + (w.slow ? 6 : 5);
            t += w.wait + 6 + (w.slow ? 1 : 0);
        }
        std::int32_t left = start + cycles - t;
        carry = 0;
        // One cycle too many is allowed: the next pair takes it up through `carry`, either in its
        // $D011 wait or in its later start.
        if (left == -1) {
            left = 0;
            carry = chip.overrun_carry;
        } else if (left == 1) {
            // A single spare cycle can't be idled away, so the last store becomes slow. It then
            // writes one cycle later, which still respects its earliest cycle. A store that is
            // already slow has no cycle to give. There is always a last write, because $D018 is
            // written in every pair.
            if (writes.back().slow)
                return std::unexpected(EngineError::message(fmt::format("{} row {}: an odd cycle left", chip.name, line)));
            writes.back().slow = true;
            ++writes.back().cycle;
            left = 0;
        } else if (left < -1) {
            return std::unexpected(
                EngineError::message(fmt::format("{} row {}: {} cycles too many", chip.name, line, -left)));
        }
        pair.idle_after = left;
        out.push_back(std::move(pair));
    }
    return out;
}

Result<C64Program> build_fli_sprites_viewer(const FliSpritesLayers& layers, std::uint16_t shared,
                                            const std::array<ColourIndex, kSpriteBandCount>& owns,
                                            std::uint8_t background, std::span<const FliSpritesChip> chips) {
    const FliSpritesParts parts = fli_sprites_data_parts(layers);
    const bool multicolor = layers.multicolor;
    ensure(parts.sprites.size() == kSpriteBandCount, "a sprite block a band");

    // Placed once, ahead of code generation, in the order of `chips`, so that viewer_code can pair
    // them by position.
    std::vector<BandWritePlan> plans;
    for (const FliSpritesChip& chip : chips) {
        auto plan = place_band_writes(chip);
        if (!plan) return std::unexpected(plan.error());
        plans.push_back(std::move(*plan));
    }
    // Each call generates the whole code again for its pad, so the callback only reads what it
    // captures and moves nothing out of it.
    auto code = fli_code_with_padding([&](std::size_t pad) {
        return viewer_code(parts, multicolor, shared, owns, background, chips, plans, pad);
    });
    if (!code) return std::unexpected(code.error());

    auto head = fli_viewer_code_segments(std::move(*code), parts.colour_ram.has_value());
    if (!head) return std::unexpected(head.error());
    std::vector<ProgramSegment> segments = std::move(*head);
    for (std::size_t s = 0; s < 4; ++s)
        segments.push_back(data_segment(
            static_cast<std::uint16_t>(kScreensAddress + 0x400 * s), fmt::format("screen{}", s),
            fmt::format("screen {}: line pairs 4n + {}'s colors (the sprite pointers at +$3F8 set by the kernels)", s, s),
            parts.screens[s], 40));
    std::vector<std::uint8_t> blocks;
    std::vector<DataLabel> block_labels;
    // A sprite block has 63 bytes of picture; the added 0 fills it to the 64 that a pointer step
    // covers. Block 3 thus lies at $50C0 and has pointer 67, the same 64 + position that the frame
    // code writes. The blocks must end before the bitmap at $6000, which leaves room for 64.
    for (std::size_t i = 0; i < parts.sprites.size(); ++i) {
        blocks.insert(blocks.end(), parts.sprites[i].begin(), parts.sprites[i].end());
        blocks.push_back(0);
        block_labels.push_back({64, fmt::format("band block {}: pointer {}", i, 64 + i)});
    }
    segments.push_back(data_segment_with_labels(
        data_segment_owned(kBlocksAddress, "sprite_blocks", "the sprite bands' 64-byte blocks (21 rows of 3 bytes, then a 0)",
                           std::move(blocks), 3),
        std::move(block_labels)));
    segments.push_back(data_segment(kBitmapAddress, "bitmap",
                                    fmt::format("the {} bitmap, cell by cell", multicolor ? "multicolor" : "hires"),
                                    parts.bitmap, 16));

    std::vector<std::string> facts = {
        "$01 = $35: BASIC and the KERNAL switched out, I/O in. The IRQ vector ($FFFE) is set each frame (irq1, irq2: "
        "interrupts at lines 35 and 36 for a stable raster); NMI ($FFFA) points at `rti`. The interrupts never return: "
        "the stack is reset each frame.",
        "$D030 and $D031 written 0: 1 MHz on an Ultimate in a turbo register mode (a stock C64 has no such registers).",
        "VIC bank 1 ($DD00 bits 0-1 %10): four screens at $4000-$4FFF, the sprite blocks from $5000, the bitmap at "
        "$6000; sprites 0-6 expanded, multiplexed in bands.",
        "No zero page but $01. Any PAL (6569) or NTSC (6567R8) C64 at 1 MHz, or a Drean (the 6567R8's kernel; checked "
        "in VICE's model of it): the program finds its chip and runs that kernel.",
        "The kernels hold the CPU from line 35 to the picture's end; the rest of the frame is the wait in `idle`, but "
        "the frame's code at line 251 must stay on time.",
        "It never returns.",
    };
    auto program = link_program(std::move(segments), std::move(facts));
    if (!program) return std::unexpected(program.error());
    return fli_sprites_memory_notes(std::move(*program));
}

Result<C64Program> build_fli_sprites_viewer(const FliSpritesLayers& layers, std::uint16_t shared,
                                            const std::array<ColourIndex, kSpriteBandCount>& owns,
                                            std::uint8_t background) {
    return build_fli_sprites_viewer(layers, shared, owns, background, fli_sprites_chips());
}

C64Program fli_sprites_memory_notes(C64Program program) {
    std::vector<MemoryNote> notes;
    for (std::uint16_t screen = 0; screen < 4; ++screen) {
        // Both ends of a note are included, so first + 6 spans the seven pointers: $4BF8 to $4BFE
        // for screen 2.
        const auto first = static_cast<std::uint16_t>(kScreensAddress + 0x400 * screen + 0x3F8);
        notes.push_back({first, static_cast<std::uint16_t>(first + 6), "the sprite pointers (the kernels set them)"});
    }
    notes.push_back({0xFFFA, 0xFFFF, "the NMI and IRQ vectors"});
    return program_with_memory_notes(std::move(program), std::move(notes),
                                     "everything: the kernels write each sprite band's colors as immediates, and the "
                                     "blocks, screens, bitmap and colors are the picture's");
}

// Hires at position 0, multicolor at 1. Both viewers are built and measured on the first call,
// which makes that call slow; later calls return the stored values.
const std::array<nlohmann::json, 2>& fli_sprites_frame_use() {
    // The split runs on the pool: isolated, so that a worker waiting here for another thread's
    // initialisation can't be handed this initialisation's tasks (or the reverse) and wait on itself.
    static const std::array<nlohmann::json, 2> use = tbb::this_task_arena::isolate([] {
        return std::array<nlohmann::json, 2>{measured_frame_use(false), measured_frame_use(true)};
    });
    return use;
}

// Goes up by one for each viewer measured, so it reads 2 once fli_sprites_frame_use has finished.
// Relaxed order is enough, since no other data is published through the counter.
std::uint64_t fli_sprites_frame_use_builds() { return frame_use_builds.load(std::memory_order_relaxed); }

} // namespace vardello
