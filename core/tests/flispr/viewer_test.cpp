// The FLI-with-sprites viewer: its segments and texts, acme assembling the same .prg from its
// listing, da65 reading its set-up and kernels back, and the refusals.

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "acme_listing.hpp"
#include "da65_listing.hpp"
#include "fixtures.hpp"
#include "flispr/program.hpp"

namespace vardello {
namespace {

// The body is looked up by position: segment 1 must stay the code segment and hold a CodeBody,
// otherwise at() or std::get throws. The names check in the first test pins that position.
const CodeBody& code_of(const C64Program& program) { return std::get<CodeBody>(program.segments.at(1).body); }

std::uint64_t label(const Asm& a, const std::string& name) { return a.labels.at(name); }

// The seed alone varies the picture, so a failure can be repeated. $0C01 carries two colors: the
// set-up test expects its low byte in $D025 and its high byte in $D026.
Result<C64Program> viewer(bool multicolor, unsigned seed, std::span<const FliSpritesChip> chips = fli_sprites_chips()) {
    const FliSpritesSplit split = testing::random_split(multicolor, seed);
    return build_fli_sprites_viewer(split.layers, 0x0C01, testing::cycling_owns(), 6, chips);
}

TEST(FliSpritesViewer, SegmentsFactsAndNotes) {
    for (const bool mc : {false, true}) {
        SCOPED_TRACE(mc);
        const auto program = viewer(mc, 1);
        ASSERT_TRUE(program.has_value()) << program.error().detail();
        std::vector<std::string> names;
        for (const ProgramSegment& s : program->segments) names.push_back(s.name);
        // The order matters as much as the names, because the checks below and code_of index
        // segments by position.
        EXPECT_EQ(names, (std::vector<std::string>{"basic", "code", "screen0", "screen1", "screen2", "screen3",
                                                   "sprite_blocks", "bitmap"}));
        EXPECT_EQ(program->segments[1].note,
                  mc ? "the viewer and its kernels, then the color RAM's bytes" : "the viewer and its kernels");
        EXPECT_EQ(program->segments[3].address, 0x4400);
        EXPECT_EQ(program->segments[3].note,
                  "screen 1: line pairs 4n + 1's colors (the sprite pointers at +$3F8 set by the kernels)");
        const ProgramSegment& blocks = program->segments[6];
        EXPECT_EQ(blocks.address, 0x5000);
        const DataBody& body = std::get<DataBody>(blocks.body);
        // 36 blocks of 64 bytes each: 36 * 64 = 2304 = $900.
        EXPECT_EQ(body.bytes.size(), 2304u); // $5000-$58FF
        ASSERT_EQ(body.labels.size(), 36u);
        // Blocks count from pointer 64, as $5000 lies $1000 = 64 * 64 bytes into the VIC bank at
        // $4000. Block 35 is therefore pointer 99, at $4000 + 99 * 64 = $58C0.
        EXPECT_EQ(body.labels[35], (DataLabel{64, "band block 35: pointer 99"}));
        EXPECT_EQ(program->segments[7].note, mc ? "the multicolor bitmap, cell by cell" : "the hires bitmap, cell by cell");
        ASSERT_EQ(program->facts.size(), 6u);
        EXPECT_EQ(program->facts[5], "It never returns.");
        ASSERT_EQ(program->notes.size(), 5u);
        // Screen 2 starts at $4800, so its pointers begin at $4BF8. Seven sprites use seven of the
        // eight bytes, which is why the range stops at $4BFE.
        EXPECT_EQ(program->notes[2], (MemoryNote{0x4BF8, 0x4BFE, "the sprite pointers (the kernels set them)"}));
        EXPECT_EQ(program->notes[4], (MemoryNote{0xFFFA, 0xFFFF, "the NMI and IRQ vectors"}));
        EXPECT_EQ(program->depends, "everything: the kernels write each sprite band's colors as immediates, and the "
                                    "blocks, screens, bitmap and colors are the picture's");
        const Asm& a = code_of(*program).code;
        // Only the multicolor bitmap takes a color from color RAM, so the hires program has
        // neither the bytes nor the loop that copies them.
        EXPECT_EQ(a.labels.contains("color_ram"), mc);
        EXPECT_EQ(a.labels.contains("ccopy"), mc);
        for (const char* name : {"start", "frame", "w0", "idle", "irq1", "irq2", "d1", "sync", "sync_end", "stable",
                                 "k_pal", "dl_pal", "k_r8", "dl_r8", "rti", "kvec", "kvec_lo", "kvec_hi", "sync0",
                                 "sync1", "sync2"})
            EXPECT_TRUE(a.labels.contains(name)) << name;
        // The 6502's indirect jmp doesn't carry into the next page: a vector at $xxFF would get
        // its high byte from $xx00.
        EXPECT_NE(label(a, "kvec") & 0xFF, 0xFFu);
        // A taken branch costs an extra cycle when its target is on another page than the
        // instruction after it. A three-byte loop at d1 keeps its timing only if d1 and d1 + 3
        // share a page.
        EXPECT_EQ(label(a, "d1") >> 8, (label(a, "d1") + 3) >> 8);
    }
}

TEST(FliSpritesViewer, PrgMatchesAcme) {
    for (const bool mc : {false, true}) {
        SCOPED_TRACE(mc);
        const auto program = viewer(mc, 2);
        ASSERT_TRUE(program.has_value());
        EXPECT_EQ(program->prg, testing::assemble_program_with_acme(*program));
    }
}

TEST(FliSpritesViewer, SetUpAndKernelsReadBackByDa65) {
    for (const bool mc : {false, true}) {
        SCOPED_TRACE(mc ? "koalafli" : "hiresfli");
        const auto program = viewer(mc, 3);
        ASSERT_TRUE(program.has_value());
        const CodeBody& code = code_of(*program);
        const Asm& a = code.code;
        // da65 would decode tables and padding as instructions, so these ranges, both ends
        // inclusive, mark them as data.
        std::vector<testing::DataRange> data;
        // The instruction at idle takes three bytes. When irq1 follows directly there is no gap,
        // and the range would end one byte before it starts.
        if (label(a, "irq1") != label(a, "idle") + 3)
            data.push_back({static_cast<std::uint16_t>(label(a, "idle") + 3), static_cast<std::uint16_t>(label(a, "irq1") - 1)});
        // rti is a single byte, and everything from there to the last code byte is data.
        data.push_back({static_cast<std::uint16_t>(label(a, "rti") + 1), static_cast<std::uint16_t>(0x080D + code.bytes.size() - 1)});
        const std::vector<testing::Disassembled> d = testing::disassemble_at(code.bytes, 0x080D, data);
        ASSERT_FALSE(d.empty());
        auto range = [&](std::uint64_t from, std::uint64_t to) {
            std::vector<std::string> out;
            for (const testing::Disassembled& i : d)
                if (i.address >= from && i.address < to) out.push_back(i.text);
            return out;
        };
        // Collects the immediates loaded directly before a store to reg. A second store sharing
        // one lda isn't counted, so a one-element expectation means exactly one such lda/sta pair.
        // substr(4) drops "lda " and keeps the operand.
        auto value_stored = [](const std::vector<std::string>& lines, const std::string& reg) {
            std::vector<std::string> out;
            for (std::size_t i = 1; i < lines.size(); ++i)
                if (lines[i] == "sta " + reg && lines[i - 1].starts_with("lda #")) out.push_back(lines[i - 1].substr(4));
            return out;
        };
        const std::vector<std::string> setup = range(0x080D, label(a, "frame"));
        const std::vector<std::string> x = {"#$18", "#$30", "#$60", "#$90", "#$C0", "#$F0", "#$20"}; // 24 ... 240, 32
        for (std::size_t s = 0; s < 7; ++s) EXPECT_EQ(value_stored(setup, fmt::format("$D0{:02X}", 2 * s)), std::vector<std::string>{x[s]}) << s;
        // Sprite 6 sits at X 288, beyond one byte: bit 6 here supplies 256 and $D00C the remaining
        // 32.
        EXPECT_EQ(value_stored(setup, "$D010"), std::vector<std::string>{"#$40"});
        // $7E puts sprites 1-6 behind the hires bitmap's foreground while sprite 0 stays in front;
        // in multicolor all of them are in front.
        EXPECT_EQ(value_stored(setup, "$D01B"), std::vector<std::string>{mc ? "#$00" : "#$7E"});
        // Bit 3 selects 40 columns, and bit 4 adds multicolor.
        EXPECT_EQ(value_stored(setup, "$D016"), std::vector<std::string>{mc ? "#$18" : "#$08"});
        EXPECT_EQ(value_stored(setup, "$D025"), std::vector<std::string>{"#$01"});
        EXPECT_EQ(value_stored(setup, "$D026"), std::vector<std::string>{"#$0C"});
        EXPECT_EQ(value_stored(setup, "$D00D"), std::vector<std::string>{"#$F8"}); // sprite 6's last Y, 248
        EXPECT_EQ(std::count(setup.begin(), setup.end(), "sta $D800,x"), mc ? 1 : 0);

        // The frame code: each sprite's first band's pointer in all four screens.
        const std::vector<std::string> frame = range(label(a, "frame"), label(a, "idle"));
        // Sprites 0-5 take five blocks each, so sprite 6 starts at 64 + 30 = 94 and has the six up
        // to 99. That fits its Y positions, 38 to 248 in five steps of 42.
        for (std::size_t s = 0; s < 7; ++s)
            for (const std::uint16_t screen : {0x43F8, 0x47F8, 0x4BF8, 0x4FF8})
                EXPECT_EQ(value_stored(frame, fmt::format("${:04X}", screen + s)),
                          std::vector<std::string>{fmt::format("#${:02X}", 64 + 5 * s)});

        struct Kernel {
            const char* name;
            std::uint64_t end;
            std::vector<std::string> delay;
        };
        // The kernels lie back to back, so each ends where the next label starts. With no page
        // crossing, the PAL delay takes 2 + 136 * 5 - 1 + 4 = 685 cycles and the r8 one 2 + 141 *
        // 5 - 1 + 5 = 711.
        const Kernel kernels[] = {{"k_pal", label(a, "k_r8"), {"ldy #$88", "dey", "bne", "nop", "nop"}},
                                  {"k_r8", label(a, "rti"), {"ldy #$8D", "dey", "bne", "nop", "bit $00"}}};
        for (const Kernel& k : kernels) {
            SCOPED_TRACE(k.name);
            std::vector<std::string> body = range(label(a, k.name), k.end);
            // Seven lda/sta pairs, one per sprite, fill entries 0-13; the delay must follow them.
            ASSERT_GT(body.size(), 14u);
            // The first bands' Y: sprite 6 first (38), sprite 1 last (50).
            EXPECT_EQ(body[0], "lda #$26");
            EXPECT_EQ(body[1], "sta $D00D");
            EXPECT_EQ(body[12], "lda #$32");
            EXPECT_EQ(body[13], "sta $D003");
            std::vector<std::string> rest(body.begin() + 14, body.end());
            // Branch targets depend on where the kernel lands, so only the mnemonic is compared.
            for (std::string& line : rest)
                if (line.starts_with("bne ")) line = "bne";
            if (rest.front() == "nop" && rest[1].starts_with("ldy")) {
                ADD_FAILURE() << "a page-crossing nop came first: the expected delay no longer applies";
            } else {
                EXPECT_EQ(std::vector<std::string>(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(k.delay.size())), k.delay);
            }
            // Each kernel jumps back to the frame code, which sets the first bands' pointers again
            // for the next picture.
            EXPECT_EQ(body.back(), fmt::format("jmp ${:04X}", label(a, "frame")));
            // 99 line pairs: 74 forced badlines (not in line pairs 4n), 99 screen switches.
            EXPECT_EQ(std::count_if(body.begin(), body.end(), [](const std::string& s) { return s.starts_with("sta $D018"); }), 99);
            // Of line pairs 0-98, 25 are multiples of 4, leaving 74 forced badlines; the other 24
            // writes force none. Matching the prefix also counts the slower sta $D011,x.
            EXPECT_EQ(std::count_if(body.begin(), body.end(), [](const std::string& s) { return s.starts_with("sta $D011"); }),
                      74 + 24);
        }
    }
}

TEST(FliSpritesViewer, Refusals) {
    const FliSpritesSplit split = testing::random_split(false, 4);
    struct Case {
        const char* what;
        FliSpritesChip chip;
        std::string text;
    };
    FliSpritesChip bad_wait = fli_sprites_chips()[0];
    bad_wait.sync_wait = 4;
    FliSpritesChip short_lines = fli_sprites_chips()[0];
    short_lines.between_cycles = 40; // room for the writes' count, not their time
    short_lines.skip_between_cycles = 40;
    FliSpritesChip no_room = fli_sprites_chips()[1];
    no_room.between_cycles = 18;
    no_room.skip_between_cycles = 18;
    // Each text is only the start of the message; the last stops before the register address.
    for (const Case& c : {Case{"wait", bad_wait, "pal: no stable raster wait of 4 cycles"},
                          Case{"short", short_lines, "pal row 29: 7 cycles too many"},
                          Case{"placement", no_room, "r8: no line for $"}}) {
        SCOPED_TRACE(c.what);
        // Passing just the altered chip ensures that the refusal comes from it.
        const std::array<FliSpritesChip, 1> chips = {c.chip};
        const auto program = build_fli_sprites_viewer(split.layers, 0, testing::cycling_owns(), 0, chips);
        ASSERT_FALSE(program.has_value());
        EXPECT_EQ(program.error().detail().substr(0, c.text.size()), c.text);
    }
}

} // namespace
} // namespace vardello
