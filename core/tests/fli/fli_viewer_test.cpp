// The AFLI and FLI viewer program: its layout and texts, acme assembling the same .prg from its
// listing, da65 reading its kernels back, and the refusals.

#include <algorithm>
#include <array>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "acme_listing.hpp"
#include "da65_listing.hpp"
#include "external_tool.hpp"
#include "fli/program.hpp"
#include "listing_text.hpp"
#include "random_fli_data.hpp"

namespace vardello {
namespace {

// Builds viewer programs from seeded random pictures and checks them from several sides: literal
// texts and listing lines, the bytes acme assembles, the instructions da65 reads back, and the
// outcome of altered chip tables. The helpers take the code from segment 1 and work on its labels
// and listing lines, which the tests use to find addresses and padding. Much of the checking is
// about where things land in memory, because page crossings change cycle counts and the code must
// end before the screens at $4000. Each test builds its own programs, so the tests share no state
// and can run in any order.
const CodeBody& code_of(const C64Program& program) { return std::get<CodeBody>(program.segments.at(1).body); }

// at throws for a name that is not there, so a renamed label ends the test instead of being
// compared as address 0.
std::uint64_t label(const Asm& a, const std::string& name) { return a.labels.at(name); }

// The whole text must match, not a part of it, and only comment lines count: for other kinds of
// line get_if gives null and the search goes on.
bool has_comment(const Asm& a, std::string_view text) {
    return std::any_of(a.lines.begin(), a.lines.end(), [&](const AsmLine& l) {
        const auto* c = std::get_if<AsmCommentLine>(&l);
        return c != nullptr && c->text == text;
    });
}

constexpr std::array<FliKind, 2> kKinds = {FliKind::hires_afli, FliKind::multicolor_fli};

TEST(FliViewer, SegmentsTextsAndListing) {
    for (const FliKind kind : kKinds) {
        const bool mc = kind == FliKind::multicolor_fli;
        SCOPED_TRACE(mc ? "fli" : "afli");
        // The fixed seed gives the same picture on every run, so a failure can be repeated.
        const FliData data = testing::random_fli_data(kind, 5);
        const auto program = build_fli_viewer(data, 0xF7, fli_viewer_chips());
        ASSERT_TRUE(program.has_value()) << engine_error_display(program.error());
        const std::vector<std::uint8_t> bytes = fli_data_bytes(data);
        // Where the first screen starts in the data bytes. For multicolor the screens are bytes
        // 1280 to 9471 and the bitmap bytes 9472 to 17471; for hires both start 1280 bytes
        // earlier.
        const std::size_t screens = mc ? 1280 : 0;

        // Two bytes of load address, then the 12 bytes of the BASIC line from $0801. The code
        // therefore starts at $0801 + 12 = $080D, which is the 2061 that SYS names.
        const std::vector<std::uint8_t> head = {0x01, 0x08, 0x0B, 0x08, 0x0A, 0x00, 0x9E, 0x32, 0x30, 0x36, 0x31, 0x00, 0x00, 0x00};
        // std::equal reads as many bytes from the program as head has, so the length has to be
        // settled first.
        ASSERT_GE(program->prg.size(), head.size());
        EXPECT_TRUE(std::equal(head.begin(), head.end(), program->prg.begin()));
        // The file is one unbroken block: 2 bytes of load address, then memory from $0801 up to
        // the bitmap's end at $6000 + 8000 = $7F40. The gaps between the segments are part of it.
        EXPECT_EQ(program->prg.size(), 2u + 0x7F40 - 0x0801);

        // An assertion that stops the test, because the four segments are indexed right below.
        ASSERT_EQ(program->segments.size(), 4u);
        const ProgramSegment& basic = program->segments[0];
        const ProgramSegment& code = program->segments[1];
        const ProgramSegment& scr = program->segments[2];
        const ProgramSegment& bmp = program->segments[3];
        EXPECT_EQ(basic.name, "basic");
        EXPECT_EQ(basic.note, "the BASIC line: 10 SYS 2061");
        EXPECT_EQ(code.name, "code");
        EXPECT_EQ(code.address, 0x080D);
        EXPECT_EQ(code.note, mc ? "the viewer and its kernels, then the color RAM's bytes" : "the viewer and its kernels");
        EXPECT_EQ(scr.name, "screens");
        EXPECT_EQ(scr.address, 0x4000);
        EXPECT_EQ(scr.note, "eight screens of 1 KB ($D018 picks one a line)");
        const auto& scr_body = std::get<DataBody>(scr.body);
        EXPECT_EQ(scr_body.per_line, 40u);
        EXPECT_EQ(scr_body.bytes, std::vector<std::uint8_t>(bytes.begin() + screens, bytes.begin() + screens + 8192));
        ASSERT_EQ(scr_body.labels.size(), 8u);
        for (std::size_t s = 0; s < 8; ++s)
            EXPECT_EQ(scr_body.labels[s],
                      (DataLabel{1024, fmt::format("screen {}: the colors of every line y with y mod 8 = {}", s, s)}));
        EXPECT_EQ(bmp.name, "bitmap");
        EXPECT_EQ(bmp.address, 0x6000);
        EXPECT_EQ(bmp.note, mc ? "the multicolor bitmap, cell by cell" : "the hires bitmap, cell by cell");
        const auto& bmp_body = std::get<DataBody>(bmp.body);
        EXPECT_EQ(bmp_body.per_line, 16u);
        EXPECT_EQ(bmp_body.bytes,
                  std::vector<std::uint8_t>(bytes.begin() + screens + 8192, bytes.begin() + screens + 8192 + 8000));

        const std::vector<std::string> facts = {
            "$01 = $35: BASIC and the KERNAL switched out, I/O in. The IRQ vector ($FFFE) is set each frame (irq1, "
            "irq2: interrupts at lines 35 and 36 for a stable raster); NMI ($FFFA) points at `rti`. The interrupts "
            "never return: the stack is reset each frame.",
            "$D030 and $D031 written 0: 1 MHz on an Ultimate in a turbo register mode (a stock C64 has no such "
            "registers).",
            "VIC bank 1 ($DD00 bits 0-1 %10): the screens at $4000-$5FFF, the bitmap at $6000.",
            "No zero page but $01. Any PAL (6569) or NTSC (6567R8) C64 at 1 MHz, or a Drean (the 6567R8's kernel; "
            "checked in VICE's model of it): the program finds its chip and runs that kernel.",
            "The kernels hold the CPU from line 35 to line 247; the rest of the frame is the wait in `idle` (free "
            "time from line 248 to 34, but the frame's code at line 251 must stay on time).",
            "It never returns.",
        };
        // Compared as a whole list, so the order of the facts counts as well as their wording.
        EXPECT_EQ(program->facts, facts);
        EXPECT_EQ(program->notes, (std::vector<MemoryNote>{{0xFFFA, 0xFFFF, "the NMI and IRQ vectors"}}));
        EXPECT_EQ(program->depends, "the screens, bitmap and color_ram blocks, and the background and border "
                                    "immediates in the code ($D021, $D020 at the start)");

        const Asm& a = code_of(*program).code;
        const std::vector<std::string> listing = testing::listing_text(a);
        // Gives the first match, or listing.size() when the line is absent. The presence checks
        // below compare the result with the size for that reason.
        auto index_of = [&](const std::string& line) {
            return static_cast<std::size_t>(std::find(listing.begin(), listing.end(), line) - listing.begin());
        };
        // The set-up: the mode, the border's low nibble, the background (FLI only).
        const std::size_t d016 = index_of("sta $D016");
        ASSERT_LT(d016, listing.size());
        // Bit 4 of $D016 switches multicolor on and bit 3 selects 40 columns, so the two kinds
        // differ in bit 4 alone.
        EXPECT_EQ(listing[d016 - 1], mc ? "lda #$18" : "lda #$08");
        // The border was passed as 0xF7 to show the masking: 0xF7 & 0x0F = $07 is what must be
        // loaded.
        EXPECT_EQ(listing[d016 + 1], "lda #$07");
        EXPECT_EQ(listing[d016 + 2], "sta $D020");
        // Hires data has no background, yet the store to $D021 is still there and writes 0.
        EXPECT_EQ(listing[d016 + 3], fmt::format("lda #${:02X}", data.background.value_or(0)));
        EXPECT_EQ(listing[d016 + 4], "sta $D021");
        // The copy loop and its source bytes come together or not at all: hires has no color RAM
        // data to copy.
        EXPECT_EQ(a.labels.count("ccopy"), mc ? 1u : 0u);
        EXPECT_EQ(a.labels.count("color_ram"), mc ? 1u : 0u);
        EXPECT_EQ(index_of("sta $0001") < listing.size(), true); // absolute, not zero page
        EXPECT_EQ(index_of("jmp (kvec)") < listing.size(), true);
        // Comments before the labels that have them, the others after.
        EXPECT_EQ(listing[index_of("frame:") - 1],
                  "; each frame: line 0's registers at line 251, then interrupts at lines 35 and 36 for a stable "
                  "raster, then the kernel");
        EXPECT_EQ(listing[index_of("irq1:") - 1],
                  "; cycle-exact from here: interrupt 1 at line 35 sets interrupt 2 at 36 and waits in nops; the last "
                  "cycle by comparing $D012 across the line's end");
        EXPECT_EQ(listing[index_of("k_pal:") + 1],
                  "; cycle-exact: the PAL (6569) kernel, from the stable raster's jmp: a delay, line 0's nops, then "
                  "each line's $D018 and $D011 writes (lines 1-196)");
        EXPECT_EQ(listing[index_of("k_r8:") + 1],
                  "; cycle-exact: the NTSC (6567R8) kernel, from the stable raster's jmp: a delay, line 0's nops, then "
                  "each line's $D018 and $D011 writes (lines 1-196)");
        EXPECT_EQ(listing[index_of("start:") + 1],
                  "; the vectors, the ROMs and the interrupts off, 1 MHz on an Ultimate in a turbo register mode");
        EXPECT_EQ(listing[index_of("sync:") + 1],
                  "; the chip's wait (set at the start from sync0-sync2): 3 cycles (jmp sync_end) or 5 (nop, bit $00)");
        EXPECT_EQ(listing[index_of("kvec:") + 1],
                  "; the chip's kernel (jmp (kvec)), then the kernels' addresses and the chips' waits");
        if (mc) {
            EXPECT_EQ(listing[index_of("color_ram:") + 1], "; color RAM, a byte a cell; copied to $D800");
        }

        // The page rules: d1's loop and kvec's two bytes each on one page, and the padding
        // comments exactly when padding was needed.
        const std::uint64_t d1 = label(a, "d1");
        // A taken branch costs a cycle more when its target is on another page than the
        // instruction after it. d1 + 3 is the address after a three-byte loop: with d1 at $08FD it
        // would be $0900, and each turn would take one cycle too many.
        EXPECT_EQ(d1 >> 8, (d1 + 3) >> 8);
        // Without padding irq1 follows idle's three bytes directly. Comparing two booleans covers
        // both directions: padding without its comment fails, and so does the comment without
        // padding.
        EXPECT_EQ(has_comment(a, "(padding: keeps d1's loop below on one page)"), label(a, "irq1") != label(a, "idle") + 3);
        const std::uint64_t kvec = label(a, "kvec");
        // With kvec at $12FF the 6502 would fetch the high byte from $1200 instead of $1300 and
        // jump to a wrong address.
        EXPECT_NE(kvec & 0xFF, 0xFFu);
        // rti is a single byte, so without padding kvec sits right behind it.
        EXPECT_EQ(has_comment(a, "(padding: kvec not at $xxFF)"), kvec != label(a, "rti") + 1);
        std::vector<std::string> checks;
        // Collects the page checks in listing order as label, kind and text. Kind 0 belongs to the
        // delay loops and kind 1 to the indirect jump's pointer.
        for (const AsmLine& line : a.lines)
            if (const auto* b = std::get_if<AsmBranchPageLine>(&line)) checks.push_back(fmt::format("{} {} {}", b->label, b->kind, b->text));
        // d1 and kvec, plus at least two checks from the kernels between them. Stopping here also
        // keeps front and back from being called on an empty list.
        ASSERT_GE(checks.size(), 4u);
        EXPECT_EQ(checks.front(), "d1 0 a delay loop: a branch across a page takes a cycle more");
        EXPECT_EQ(checks.back(), "kvec 1 jmp (kvec) reads its high byte from kvec's page (the 6502's indirect jmp bug)");
        // Leaves out the first and last entries, which were compared above. Writing the bound as i
        // + 1 < size avoids subtracting from an unsigned size.
        for (std::size_t i = 1; i + 1 < checks.size(); ++i)
            EXPECT_TRUE(std::regex_match(checks[i], std::regex(R"(dl_(pal|r8)_(\d+) 0 a delay loop: a branch across a page takes a cycle more)")))
                << checks[i];
        for (const auto& [name, address] : a.labels)
            if (name.starts_with("dl_")) {
                // The kernels' loop labels end in their own address in decimal, which keeps the
                // names unique: a loop at $0A00 in the PAL kernel is dl_pal_2560.
                EXPECT_TRUE(name == fmt::format("dl_pal_{}", address) || name == fmt::format("dl_r8_{}", address)) << name;
            }
    }
}

// acme assembles the BASIC line, the code's listing (page checks as assertions) and the data at
// their addresses into the same .prg.
TEST(FliViewer, PrgMatchesAcme) {
    for (const FliKind kind : kKinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        const auto program = build_fli_viewer(testing::random_fli_data(kind, 11), 3, fli_viewer_chips());
        ASSERT_TRUE(program.has_value());
        // The whole file is compared, so the load address and the bytes that fill the gaps between
        // segments must agree too.
        EXPECT_EQ(program->prg, testing::assemble_program_with_acme(*program));
    }
}

// da65 reads the kernels back: 196 line writes each, and the opening delays the chips need.
TEST(FliViewer, KernelsReadBackByDa65) {
    for (const FliKind kind : kKinds) {
        const bool mc = kind == FliKind::multicolor_fli;
        SCOPED_TRACE(mc ? "fli" : "afli");
        const auto program = build_fli_viewer(testing::random_fli_data(kind, 3), 0, fli_viewer_chips());
        ASSERT_TRUE(program.has_value());
        const CodeBody& code = code_of(*program);
        const Asm& a = code.code;
        // Data inside the code: d1's padding, then everything from kvec on.
        std::vector<testing::DataRange> data;
        // Both ends of a data range are inclusive. Without padding the range would end before it
        // starts, so it is added only when there are bytes in it.
        if (label(a, "irq1") != label(a, "idle") + 3)
            data.push_back({static_cast<std::uint16_t>(label(a, "idle") + 3), static_cast<std::uint16_t>(label(a, "irq1") - 1)});
        // Starts right after rti rather than at kvec, so that a padding byte before kvec is
        // covered. It runs to the last byte of the code segment, which takes in the tables and,
        // for multicolor, the color RAM bytes.
        data.push_back({static_cast<std::uint16_t>(label(a, "rti") + 1), static_cast<std::uint16_t>(0x080D + code.bytes.size() - 1)});
        // Data read as instructions could swallow the first bytes of real code after it, so da65
        // has to be told the ranges.
        const std::vector<testing::Disassembled> d = testing::disassemble_at(code.bytes, 0x080D, data);
        ASSERT_FALSE(d.empty());

        // The end address is exclusive, so a range can end at the label where the next one starts.
        auto range = [&](std::uint64_t from, std::uint64_t to) {
            std::vector<std::string> out;
            for (const testing::Disassembled& i : d)
                if (i.address >= from && i.address < to) out.push_back(i.text);
            return out;
        };
        const std::vector<std::string> setup = range(0x080D, label(a, "k_pal"));
        EXPECT_EQ(std::count(setup.begin(), setup.end(), "sta $D011"), 1);
        EXPECT_EQ(std::count(setup.begin(), setup.end(), "sta $D016"), 1);
        const auto d016 = std::find(setup.begin(), setup.end(), "sta $D016");
        EXPECT_EQ(*(d016 - 1), mc ? "lda #$18" : "lda #$08");
        EXPECT_EQ(std::count(setup.begin(), setup.end(), "sta $D800,x"), mc ? 1 : 0);
        // $DAEE is $D800 + 750, so a strip of 250 bytes from there ends exactly at cell 999.
        // Finding the first and the last store shows that the copy spans the whole color RAM.
        EXPECT_EQ(std::count(setup.begin(), setup.end(), "sta $DAEE,x"), mc ? 1 : 0);
        EXPECT_EQ(std::count(setup.begin(), setup.end(), "sta a:$01"), 1); // absolute, as da65 writes it

        // The name is both the kernel's start label and the trace text. The end is exclusive, and
        // the opening lists the expected first instructions with the branch target left out.
        struct Kernel {
            const char* name;
            std::uint64_t end;
            std::vector<std::string> opening;
            std::uint32_t lead;
        };
        // $AA is 170 turns of dey and bne at 5 cycles, less 1 for the last branch not taken: 849.
        // With ldy and two nops that makes 855, and the 5 cycles of jmp (kvec) bring it to 860.
        std::vector<std::string> pal_opening = {"ldy #$AA", "dey", "bne", "nop", "nop"};
        // 175 turns take 874 cycles, 880 with ldy and two nops. The 3 cycles of bit $00 give an
        // odd total, which nops alone can't reach: 883, or 888 with the indirect jump.
        std::vector<std::string> r8_opening = {"ldy #$AF", "dey", "bne", "nop", "nop", "bit $00"};
        for (int i = 0; i < 8; ++i) {
            pal_opening.push_back("nop");
            r8_opening.push_back("nop");
        }
        // Each kernel is bounded by the label after it, so this relies on the order k_pal, k_r8,
        // rti in memory.
        const Kernel kernels[] = {{"k_pal", label(a, "k_r8"), pal_opening, 860}, {"k_r8", label(a, "rti"), r8_opening, 888}};
        for (const Kernel& k : kernels) {
            SCOPED_TRACE(k.name);
            std::vector<std::string> body = range(label(a, k.name), k.end);
            EXPECT_EQ(std::count(body.begin(), body.end(), "sta $D018"), 196);
            EXPECT_EQ(std::count(body.begin(), body.end(), "sta $D011"), 196);
            // The kernel leaves by a jump to frame, not by rti, which works because the stack is
            // reset each frame.
            EXPECT_EQ(body.back(), fmt::format("jmp ${:04X}", label(a, "frame")));
            // A nop that comes first keeps the loop's branch on its page; then the loop and
            // the rest of the delay, as the chip's table row asks.
            std::size_t skipped = 0;
            while (body.front() == "nop") {
                body.erase(body.begin());
                ++skipped;
            }
            // The branch's operand is the loop's address, which moves with the layout, so only the
            // mnemonic is kept for the comparison.
            for (std::string& line : body)
                if (line.starts_with("bne ")) line = "bne";
            if (skipped == 0) {
                EXPECT_EQ(std::vector<std::string>(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(k.opening.size())), k.opening);
            } else {
                ADD_FAILURE() << "a page-crossing nop came first: the expected openings no longer apply";
            }
            // The lines: lda/sta $D018, the chip's wait, lda/sta $D011, line by line.
            const auto first = std::find(body.begin(), body.end(), "sta $D018");
            ASSERT_NE(first, body.end());
            EXPECT_EQ(*(first - 1), "lda #$18");
        }
    }
}

TEST(FliViewer, ChipTableRefusals) {
    const FliData data = testing::random_fli_data(FliKind::multicolor_fli, 1);
    const auto normal = build_fli_viewer(data, 0, fli_viewer_chips());
    ASSERT_TRUE(normal.has_value());
    // The address just past the normal code, from which the refused program's end is worked out
    // below.
    const std::size_t normal_end = 0x080D + code_of(*normal).bytes.size();

    // 52 cycles more between a line's writes: 26 more nops a line in each kernel.
    std::array<FliViewerChip, 2> longer = {{fli_viewer_chips()[0], fli_viewer_chips()[1]}};
    longer[0].line_wait += 52;
    longer[1].line_wait += 52;
    const auto refused = build_fli_viewer(data, 0, longer);
    ASSERT_FALSE(refused.has_value());
    std::smatch m;
    // The match results point into this string, so it needs a name and must live as long as m is
    // read.
    const std::string text = refused.error().detail();
    ASSERT_TRUE(std::regex_match(text, m, std::regex(R"(the viewer reaches \$([0-9A-F]{4}), past the screens at \$4000)"))) << text;
    const long end = std::stol(m[1].str(), nullptr, 16);
    // Give or take the byte that keeps kvec off $xxFF.
    EXPECT_LE(std::labs(end - static_cast<long>(normal_end + 2 * 196 * 26)), 1);

    // Both rows go back to the normal table, so the program's length can't be what is refused and
    // the wait is the one thing changed.
    std::array<FliViewerChip, 2> odd_wait = longer;
    odd_wait[0] = fli_viewer_chips()[0];
    odd_wait[1] = fli_viewer_chips()[1];
    // The sync code comes in two forms, of 3 and of 5 cycles; 4 matches neither. The message must
    // name the row it came from, here r8.
    odd_wait[1].sync_wait = 4;
    const auto no_wait = build_fli_viewer(data, 0, odd_wait);
    ASSERT_FALSE(no_wait.has_value());
    EXPECT_EQ(no_wait.error(), EngineError::message("r8: no stable raster wait of 4 cycles"));
}

// Kernels of other lengths move kvec; where it would start at $xxFF one zero byte goes first.
// The second table's kernels end right there (found by searching line waits and delays).
TEST(FliViewer, KvecNeverAtAPageEnd) {
    const FliData data = testing::random_fli_data(FliKind::hires_afli, 2);
    std::array<FliViewerChip, 2> moved = {{fli_viewer_chips()[0], fli_viewer_chips()[1]}};
    // These two values fit the present code length only. A change in the number of bytes ahead of
    // kvec moves the end of rti off $xxFF, the check of rti_end below fails, and new values have
    // to be searched for.
    moved[0].line_wait = 17;
    moved[1].lead_cycles = 1340;
    for (const bool expect_pad : {false, true}) {
        SCOPED_TRACE(expect_pad);
        // The explicit span gives both branches one type. It only views moved, which therefore
        // stands outside the loop.
        const auto program = build_fli_viewer(data, 0, expect_pad ? std::span<const FliViewerChip>(moved) : fli_viewer_chips());
        ASSERT_TRUE(program.has_value());
        const Asm& a = code_of(*program).code;
        const std::uint64_t rti_end = label(a, "rti") + 1;
        // Checks the premise first: the normal table must not end at $xxFF and the moved one must,
        // or the padding checks after it would prove nothing.
        EXPECT_EQ((rti_end & 0xFF) == 0xFF, expect_pad);
        EXPECT_EQ(label(a, "kvec"), rti_end + (expect_pad ? 1 : 0));
        EXPECT_EQ(has_comment(a, "(padding: kvec not at $xxFF)"), expect_pad);
        // acme's page assertion agrees, and so do the bytes.
        EXPECT_EQ(code_of(*program).bytes, testing::assemble_with_acme(a));
    }
}

} // namespace
} // namespace vardello
