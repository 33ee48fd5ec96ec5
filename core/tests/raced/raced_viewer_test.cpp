// The raced viewers at 64 and 48 MHz: the worked numbers and refusals, the program's layout and
// page rules over a sweep of sizes and bands, the listing assembled by acme, the cycle-exact line
// loop in the emulator, the routines' cost counted by sim65, and the 1 MHz run that must end on
// the message screen.

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "acme_listing.hpp"
#include "listing_text.hpp"
#include "prg/delay.hpp"
#include "prg/emu.hpp"
#include "prg/opcodes.hpp"
#include "viewers/raced_texts.hpp"
#include "viewers/raced_viewer.hpp"
#include "viewers/speed_check.hpp"
#include "viewers/message_screen.hpp"
#include "raced/mixed_bands.hpp"
#include "raced/program.hpp"
#include "settings/normalize.hpp"
#include "sim65_run.hpp"

namespace vardello {
namespace {

// One viewer to build. The defaults describe a full 320x200 picture at 64 MHz, all of it hires,
// and the tests override what they need by position, so the order of the fields matters to the
// brace lists below.
struct Build {
    Clock clock = Clock::mhz64;
    std::size_t w = 320;
    std::size_t lines = 200;
    // The hires band runs from y0 up to but not including y1; the lines outside it are chunky. 0
    // to 200 is therefore all hires, and 0 to 0 has no hires line at all.
    Mixed layout{0, 200, Chunky::c2x2};
    std::uint64_t d1_ntsc = 0; // 0: the callers' value for the width
    std::uint64_t d1_pal = 0;
};

std::string build_name(const Build& b) {
    // Indexed by the enum's value, so the names must stay in the order of Chunky's enumerators,
    // with 2x1 as 0.
    static const char* chunky[] = {"2x1", "2x2", "4x4"};
    return fmt::format("{} MHz {}x{} band {}-{} {}", b.clock == Clock::mhz48 ? 48 : 64, b.w, b.lines, b.layout.y0,
                       b.layout.y1, chunky[static_cast<int>(b.layout.chunky)]);
}

// Since 0 stands for the default, a D1 of 0 can't be asked for through Build; the refusal cases
// that give 0, 0 test a bad width or line count with the default delay.
std::uint64_t d1_ntsc(const Build& b) { return b.d1_ntsc ? b.d1_ntsc : raced_first_write_delay(b.clock, b.w); }
std::uint64_t d1_pal(const Build& b) { return b.d1_pal ? b.d1_pal : raced_first_write_delay(b.clock, b.w); }

IndexImage random_picture(std::size_t w, std::size_t h) {
    // The seed comes from the size, so two calls for the same size give the same picture and a
    // failure repeats. The standard fixes the sequence of mt19937, so this holds on all platforms.
    std::mt19937 random(static_cast<unsigned>(w * 1000 + h));
    IndexImage picture(w, h);
    for (auto& p : picture.pixels) p = static_cast<std::uint8_t>(random() % 16);
    return picture;
}

Result<C64Program> build(const Build& b, const IndexImage& picture) {
    return b.clock == Clock::mhz48 ? build_raced_viewer_48(picture, b.layout, d1_ntsc(b), d1_pal(b))
                                   : build_raced_viewer_64(picture, b.layout, d1_ntsc(b), d1_pal(b));
}

Result<C64Program> build(const Build& b) { return build(b, random_picture(b.w, b.lines)); }

const Asm& code_of(const C64Program& program) {
    // Returns a reference into the program, so the program has to outlive the result. A program
    // without a code segment is a broken contract and throws instead of failing an expectation.
    for (const ProgramSegment& segment : program.segments) {
        if (const auto* code = std::get_if<CodeBody>(&segment.body)) return code->code;
    }
    internal_error("no code segment");
}

std::uint16_t label(const C64Program& program, const std::string& name) {
    const Asm& a = code_of(program);
    const auto found = a.labels.find(name);
    if (found == a.labels.end()) internal_error("no label " + name);
    // Labels hold absolute addresses, not offsets into the code, so the result can be used as the
    // emulator's pc or compared with a segment's address.
    return static_cast<std::uint16_t>(found->second);
}

Mixed band(std::size_t h, std::uint64_t y0, std::uint64_t y1, Chunky chunky) {
    Mixed m{y0, y1, chunky};
    // The borders passed in are a request: the band returned is whatever normalize_mixed_band
    // leaves in m for a picture of h lines.
    normalize_mixed_band(m, h);
    return m;
}

// --- The worked numbers and the refusals -------------------------------------------------------

TEST(RacedTiming, WorkedNumbers) {
    struct Case {
        Clock clock;
        std::size_t w, lines;
        std::uint64_t d1;
        std::uint64_t sync, first, last, routine;
        std::int64_t e_pal, e_ntsc;
    };
    // A 64 MHz line counts 63 * 63 = 3969 cycles on PAL and 65 * 63 = 4095 on NTSC; at 48 MHz it
    // is 63 * 47 = 2961 and 65 * 47 = 3055. The wait is what the line leaves: 3969 - 55 - 70 * 40
    // - 744 = 370, or 2961 - 71 - 54 * 40 - 484 = 246. Pictures are centred: 100 lines start at 51
    // + (200 - 100) / 2 = 101, and the sync line comes 7 lines earlier at 64 MHz, 3 at 48 MHz.
    const Case cases[] = {
        {Clock::mhz64, 320, 200, 744, 44, 51, 250, 3540, 370, 496},
        {Clock::mhz64, 384, 100, 436, 94, 101, 200, 70 * 48 + 436 - 4, 118, 244},
        {Clock::mhz64, 320, 200, 1102, 44, 51, 250, 2800 + 1102 - 4, 12, 138},
        {Clock::mhz48, 320, 200, 484, 48, 51, 250, 2160 + 484 + 12, 246, 340},
        {Clock::mhz48, 384, 100, 240, 98, 101, 200, 54 * 48 + 240 + 12, 58, 152},
        {Clock::mhz48, 320, 200, 718, 48, 51, 250, 2160 + 718 + 12, 12, 106},
    };
    for (const Case& c : cases) {
        const RacedTiming t = raced_timing(c.clock, c.w, c.lines, c.d1, c.d1);
        EXPECT_EQ(t.sync_line, c.sync);
        EXPECT_EQ(t.first_line, c.first);
        EXPECT_EQ(t.last_line, c.last);
        EXPECT_EQ(t.routine, c.routine);
        EXPECT_EQ(t.pal_wait, c.e_pal);
        EXPECT_EQ(t.ntsc_wait, c.e_ntsc);
        EXPECT_EQ(t.columns, c.w / 8);
        EXPECT_EQ(t.lead, c.d1);
    }
    // The two standards share the routines, so the lead inside them is the smaller D1, here PAL's
    // 744. NTSC's wait still goes by its own 800 and comes to 440.
    const RacedTiming mixed = raced_timing(Clock::mhz64, 320, 200, 800, 744);
    EXPECT_EQ(mixed.lead, 744u);
    EXPECT_EQ(mixed.ntsc_wait, 4095 - 55 - 2800 - 800);
}

TEST(RacedViewer, RefusalsInTheirOrder) {
    struct Case {
        Build b;
        std::string message; // empty: builds
    };
    const Mixed all200{0, 200, Chunky::c2x2};
    // The limits follow from the wait left in a line, which must be 12 or more: D1 1102 leaves
    // 3969 - 55 - 2800 - 1102 = 12 on PAL and 1103 leaves 11. A D1 of 28 together with a bad width
    // or line count gets the message about the picture, so those checks come before the one on D1.
    const Case cases[] = {
        {{Clock::mhz64, 320, 200, all200, 1103, 1103}, "D1 1103 / 1103 doesn't fit a line"},
        {{Clock::mhz64, 320, 200, all200, 1102, 1102}, ""},
        {{Clock::mhz64, 320, 200, all200, 1228, 1102}, ""}, // NTSC's longer line: 2,800 + 1,228 = 4,028
        {{Clock::mhz64, 320, 200, all200, 1229, 744}, "D1 1229 / 744 doesn't fit a line"},
        {{Clock::mhz48, 320, 200, all200, 718, 718}, ""},
        {{Clock::mhz48, 320, 200, all200, 719, 719}, "D1 719 / 719 doesn't fit a line"},
        {{Clock::mhz48, 320, 200, all200, 28, 28}, "the first write's delay D1 must be 29 cycles or more"},
        {{Clock::mhz48, 320, 200, all200, 29, 29}, ""},
        {{Clock::mhz48, 320, 200, all200, 29, 28}, "the first write's delay D1 must be 29 cycles or more"},
        {{Clock::mhz64, 321, 200, all200, 0, 0}, "a raced picture is 320 or 384 wide, not 321"},
        {{Clock::mhz48, 321, 200, all200, 28, 28}, "a raced picture is 320 or 384 wide, not 321"},
        {{Clock::mhz64, 0, 1, {0, 1, Chunky::c2x2}, 0, 0}, "a raced picture is 320 or 384 wide, not 0"},
        {{Clock::mhz64, 320, 0, {0, 0, Chunky::c2x2}, 0, 0}, "a raced picture has 1-200 lines, not 0"},
        {{Clock::mhz48, 384, 201, {0, 201, Chunky::c2x2}, 28, 28}, "a raced picture has 1-200 lines, not 201"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(build_name(c.b));
        const auto program = build(c.b);
        if (c.message.empty()) {
            EXPECT_TRUE(program.has_value()) << program.error().detail();
        } else {
            ASSERT_FALSE(program.has_value());
            EXPECT_EQ(program.error().detail(), c.message);
        }
    }
}

// --- The layout of the program ------------------------------------------------------------------

// Where the listing stands at each line: the code offset after everything emitted before it.
void expect_page_rules_hold(const Asm& a, const std::string& name) {
    // end follows the listing as the offset just past the last emitted byte. Lines that emit
    // nothing, the checks among them, leave it alone, so a check is judged at the spot where it
    // stands.
    std::size_t end = 0;
    for (const AsmLine& line : a.lines) {
        if (const auto* ins = std::get_if<AsmInstrLine>(&line)) end = ins->offset + instruction_length(ins->mode);
        else if (const auto* bytes = std::get_if<AsmBytesLine>(&line)) end = bytes->offset + bytes->length;
        else if (const auto* exprs = std::get_if<AsmByteExprsLine>(&line)) end = exprs->offset + exprs->exprs.size();
        else if (const auto* align = std::get_if<AsmAlignLine>(&line)) end = align->offset + align->length;
        else if (const auto* check = std::get_if<AsmBranchPageLine>(&line)) {
            // A taken branch costs one more cycle when its target lies on another page than the
            // instruction after it, which would break the cycle count. Kind 1 looks at the last
            // byte emitted instead: a block that ends right before $0900 gives $08FF and still
            // counts as page 8.
            const std::size_t here = a.origin + end - (check->kind == 1 ? 1 : 0);
            ASSERT_EQ(a.labels.at(check->label) >> 8, here >> 8) << name << ": " << check->label << ": " << check->text;
        } else if (const auto* table = std::get_if<AsmTablePageLine>(&line)) {
            // An indexed read from a table that starts at a page boundary never crosses a page,
            // whatever the index byte, so its cost stays fixed.
            ASSERT_EQ(a.labels.at(table->label) & 0xFF, 0u) << name << ": " << table->label;
        }
    }
}

// A program's segments and the addresses every timed block starts at.
void expect_program_layout(const C64Program& program, const Build& b, const std::string& name) {
    ASSERT_EQ(program.segments.size(), 3u) << name;
    EXPECT_EQ(program.segments[0].name, "basic");
    EXPECT_EQ(program.segments[0].note, "the BASIC line: 10 SYS 2064");
    EXPECT_EQ(program.segments[1].note, "the viewer, its line routines (mx_r0...) and tables");
    // $0810 is 2064, the address in the BASIC line's SYS.
    EXPECT_EQ(program.segments[1].address, 0x0810);
    const std::uint16_t picture = label(program, "picture");
    EXPECT_EQ(program.segments[2].name, "picture");
    EXPECT_EQ(program.segments[2].address, picture);
    // Page-aligned starts keep the timed loops and table reads free of page crossings. The picture
    // is in the list because the routines read it with Y as the index.
    for (const std::string block : {"mx.speed", "mx_sntsc", "mx_spal", "mx_r0", "mx_hi", "mx_kl", "mx_kh", "picture"})
        EXPECT_EQ(label(program, block) & 0xFF, 0) << name << ": " << block;
    // mx_hi fills its page, so mx_row directly behind it is page-aligned as well.
    EXPECT_EQ(label(program, "mx_row"), label(program, "mx_hi") + 256);
    EXPECT_LT(label(program, "mx_sntsc"), label(program, "mx_spal"));
    const RacedTiming t = raced_timing(b.clock, b.w, b.lines, d1_ntsc(b), d1_pal(b));
    EXPECT_EQ(program.facts, raced_viewer_facts(b.clock, b.w, b.lines, t.sync_line));
    const auto* data = std::get_if<DataBody>(&program.segments[2].body);
    ASSERT_NE(data, nullptr);
    // The sum is formed in size_t, so a picture that ran past $FFFF would show as too large
    // instead of wrapping round to a small address.
    EXPECT_LE(picture + data->bytes.size(), 0xD000u);
    expect_page_rules_hold(code_of(program), name);
}

std::vector<Mixed> sweep_layouts(std::size_t h) {
    // The bands in thirds and halves use integer division, so a picture of one line asks for 0 to
    // 0, which has no hires line. The first four layouts skip the normalizing.
    return {
        {0, h, Chunky::c2x2},                  // all hires: hires16, hires240
        {0, 0, Chunky::c2x1},                  // chunky160
        {0, 0, Chunky::c2x2},
        {0, 0, Chunky::c4x4},                  // chunky80
        band(h, h / 3, 2 * h / 3, Chunky::c2x2), // mixed
        band(h, h / 3, 2 * h / 3, Chunky::c4x4),
        band(h, 0, h / 2, Chunky::c2x1),
        band(h, h / 2, h, Chunky::c4x4),
    };
}

// Every width, line count, block shape and a few hires bands, at the callers' D1: the page checks
// never answer; only the size check may, with its own text. The code's layout depends on the
// clock, the width and the bands; each line count gets two of the layouts in turn, the edges of
// the chunks' row counts all of them.
TEST(RacedViewer, SweepNeverTripsAPageCheck) {
#if defined(VARDELLO_SANITIZED)
    const std::vector<std::size_t> edges = {1, 129, 200};
    const std::size_t every = 1000; // the edges alone
#else
    const std::vector<std::size_t> edges = {1, 2, 64, 65, 128, 129, 200};
    const std::size_t every = 1;
#endif
    static const std::regex too_big(R"(the picture and its kernels need \$([0-9A-F]{4}) bytes of RAM, past \$D000 \(a \.prg )"
                                    R"(can't load past the I/O area\): make the hires band or the picture smaller, or the )"
                                    R"(blocks bigger)");
    std::size_t built = 0;
    std::size_t refused = 0;
    for (const Clock clock : {Clock::mhz64, Clock::mhz48}) {
        for (const std::size_t w : {320u, 384u}) {
            for (std::size_t h = 1; h <= 200; ++h) {
                const bool edge = std::find(edges.begin(), edges.end(), h) != edges.end();
                // With every at 1000 no height up to 200 is a multiple of it, so the edges alone
                // get past this line; with 1 all heights do.
                if (!edge && h % every != 0) continue;
                const std::vector<Mixed> layouts = sweep_layouts(h);
                for (std::size_t i = 0; i < layouts.size(); ++i) {
                    // Of the eight layouts, a height that is no edge takes numbers h % 8 and (h +
                    // 3) % 8: h = 10 builds layouts 2 and 5. Eight heights in a row would reach
                    // each layout twice.
                    if (!edge && i != h % layouts.size() && i != (h + 3) % layouts.size()) continue;
                    const Mixed& layout = layouts[i];
                    const Build b{clock, w, h, layout, 0, 0};
                    const std::string name = build_name(b);
                    const auto program = build(b, IndexImage(w, h));
                    if (program) {
                        ++built;
                        expect_program_layout(*program, b, name);
                        // A failed ASSERT inside the helper leaves the helper alone, so the sweep
                        // has to look for it and stop here.
                        if (::testing::Test::HasFatalFailure()) return;
                        continue;
                    }
                    ++refused;
                    std::smatch match;
                    const std::string& text = program.error().detail();
                    // A failed page check would come back as an error with some other text, so a
                    // refusal counts as expected when the whole text matches the size check's.
                    ASSERT_TRUE(std::regex_match(text, match, too_big)) << name << ": " << text;
                    EXPECT_GT(std::stoul(match[1].str(), nullptr, 16), 0xD000u) << name;
                }
            }
        }
    }
    // Refusals with the right text pass the loop, so this keeps the sweep from succeeding when
    // most programs are refused and hardly a layout was checked.
    EXPECT_GT(built, refused);
}

// The size check, reached with data larger than any raced mode makes: the picture's end named.
TEST(RacedViewer, RefusesAPictureThatWouldLoadPastD000) {
    RacedPicture picture;
    picture.w = 320;
    picture.lines = 1;
    picture.bands = {BandLayout{.hires = true, .block_w = 1, .stride = 1, .offset = 0}};
    picture.line_refs = {LineRef{0, 0}};
    // 320 pixels are 40 columns of 8, and a hires column takes 4 bytes a row at two pixels a byte:
    // 160 bytes for the single row, the least this layout can address.
    picture.data.assign(160, 0);
    const auto fits = build_raced_viewer(Clock::mhz64, picture, 744, 744);
    ASSERT_TRUE(fits.has_value()) << fits.error().detail();
    const std::uint16_t start = label(*fits, "picture");
    // The picture's address depends on the length of the code before it, so it is read from a
    // first build. The further builds change the amount of data and nothing the code is made from,
    // so the address holds for them.
    const std::size_t room = 0xD000 - start;
    picture.data.assign(room, 0);
    EXPECT_TRUE(build_raced_viewer(Clock::mhz64, picture, 744, 744).has_value());
    // With room bytes the picture ends at $CFFF and still fits; one byte more makes the end $D001.
    picture.data.assign(room + 1, 0);
    const auto too_big = build_raced_viewer(Clock::mhz64, picture, 744, 744);
    ASSERT_FALSE(too_big.has_value());
    EXPECT_EQ(too_big.error().detail(),
              "the picture and its kernels need $D001 bytes of RAM, past $D000 (a .prg can't load past the I/O area): "
              "make the hires band or the picture smaller, or the blocks bigger");
}

TEST(RacedViewer, ALayoutThatDoesNotAddressItsDataIsABrokenContract) {
    RacedPicture picture;
    picture.w = 320;
    picture.lines = 2;
    picture.bands = {BandLayout{.hires = true, .block_w = 1, .stride = 2, .offset = 0}};
    // Two rows of 160 bytes. The steps below break one rule at a time and mend it before the next,
    // and the last build shows that the mended layout is accepted, so the throws come from the
    // broken rule. These are thrown errors, not refusals in the Result.
    picture.data.assign(320, 0);
    picture.line_refs = {LineRef{0, 0}}; // one line short
    EXPECT_THROW((void)build_raced_viewer(Clock::mhz64, picture, 744, 744), InternalError);
    picture.line_refs = {LineRef{0, 0}, LineRef{0, 2}}; // a row past the band's stride
    EXPECT_THROW((void)build_raced_viewer(Clock::mhz64, picture, 744, 744), InternalError);
    picture.line_refs = {LineRef{0, 0}, LineRef{1, 0}}; // no band 1
    EXPECT_THROW((void)build_raced_viewer(Clock::mhz64, picture, 744, 744), InternalError);
    picture.line_refs = {LineRef{0, 0}, LineRef{0, 1}};
    picture.data.assign(319, 0); // the last column's bytes missing
    EXPECT_THROW((void)build_raced_viewer(Clock::mhz64, picture, 744, 744), InternalError);
    picture.data.assign(320, 0);
    EXPECT_TRUE(build_raced_viewer(Clock::mhz64, picture, 744, 744).has_value());
}

TEST(RacedViewer, TablesHoldEachLinesRowAndRoutine) {
    const Build b{Clock::mhz64, 384, 100, band(100, 32, 64, Chunky::c2x2)};
    const auto program = build(b);
    ASSERT_TRUE(program.has_value());
    const auto& code = std::get<CodeBody>(program->segments[1].body);
    // The code segment loads at $0810, so that is taken off an address to find its byte; at()
    // throws for an address outside the segment.
    const auto byte_at = [&](std::uint16_t address) { return code.bytes.at(address - 0x0810); };
    const std::uint16_t hi = label(*program, "mx_hi");
    // A picture byte holds two colours. A routine stores the byte itself, of which $D020 takes the
    // low four bits, then looks up the high four here: $A7 shows 7, then $0A.
    for (unsigned i = 0; i < 256; ++i) ASSERT_EQ(byte_at(static_cast<std::uint16_t>(hi + i)), i / 16);
    EXPECT_EQ(byte_at(static_cast<std::uint16_t>(hi + 0xA7)), 0x0A);
    // Lines 0-31 chunky (rows 0-15, two lines a row), 32-63 hires, 64-99 chunky: three routines.
    const std::uint16_t row = label(*program, "mx_row");
    const std::uint16_t kl = label(*program, "mx_kl");
    const std::uint16_t kh = label(*program, "mx_kh");
    for (std::uint16_t line = 0; line < 100; ++line) {
        const int routine = line < 32 ? 0 : line < 64 ? 1 : 2;
        const std::size_t expected_row = line < 32 ? line / 2 : line < 64 ? line - 32 : (line - 64) / 2;
        const std::uint16_t address = label(*program, fmt::format("mx_r{}", routine));
        EXPECT_EQ(byte_at(static_cast<std::uint16_t>(row + line)), expected_row) << line;
        EXPECT_EQ(byte_at(static_cast<std::uint16_t>(kl + line)), address & 0xFF) << line;
        EXPECT_EQ(byte_at(static_cast<std::uint16_t>(kh + line)), address >> 8) << line;
    }
    EXPECT_FALSE(code_of(*program).labels.contains("mx_r3"));
}

// The instructions of a routine after its lead-in delay.
std::vector<std::string> routine_body(const C64Program& program, int band) {
    const Asm& a = code_of(program);
    const std::string start = fmt::format("mx_r{}:", band);
    const std::vector<std::string> listing = testing::listing_text(a);
    auto at = std::find(listing.begin(), listing.end(), start);
    EXPECT_NE(at, listing.end());
    if (at == listing.end()) return {};
    // The lead-in delay is the one emit_delay_keep_y makes of m - 17 cycles.
    Asm delay = asm_new(0x1000, false);
    // The label mx_go tells a 64 MHz program from a 48 MHz one, and 744 and 484 are the default D1
    // at a width of 320. The helper therefore works for 320-wide programs built without a D1 of
    // their own.
    const std::uint64_t lead = std::min(a.labels.contains("mx_go") ? 744u : 484u, 100000u);
    emit_delay_keep_y(delay, static_cast<std::int64_t>(lead) - 17);
    std::vector<std::string> body;
    // The routine ends at the next label that starts with mx_. Comments, labels and other lines
    // that are no instruction are dropped, so the indices the tests use count instructions.
    for (++at; at != listing.end() && !at->starts_with("mx_"); ++at) {
        if (at->starts_with(";") || at->ends_with(":") || *at == "(other line)") continue;
        body.push_back(*at);
    }
    // The same delay is emitted on its own and its instructions are counted, so the body starts
    // right after the lead-in however the delay is made up. The min keeps the erase inside the
    // body if the routine is shorter than that.
    std::size_t delay_instructions = 0;
    for (const AsmLine& line : delay.lines) delay_instructions += std::holds_alternative<AsmInstrLine>(line) ? 1 : 0;
    body.erase(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(std::min(delay_instructions, body.size())));
    return body;
}

TEST(RacedViewer, RoutineBodies) {
    // A chunky80 picture (block width 4) has no zero-page copy: a wait of 7c cycles, 140 nop.
    const auto chunky80 = build({Clock::mhz64, 320, 200, {0, 0, Chunky::c4x4}});
    ASSERT_TRUE(chunky80.has_value());
    const std::vector<std::string> c4 = routine_body(*chunky80, 0);
    ASSERT_GT(c4.size(), 141u);
    // 140 nops at 2 cycles are 280, the same 7 cycles a column that a hires routine spends on its
    // lda and sta into the zero page. Both kinds therefore reach their first write at the same
    // cycle.
    EXPECT_TRUE(std::all_of(c4.begin(), c4.begin() + 140, [](const std::string& s) { return s == "nop"; }));
    EXPECT_EQ(c4[140], "ldx picture+0,y");
    EXPECT_EQ(c4[141], "stx $D020");
    EXPECT_EQ(c4.back(), "rts");

    // 64 MHz hires: the copy takes every fourth byte; the fourth write of a column reads it.
    const auto hires = build({Clock::mhz64, 320, 200, {0, 200, Chunky::c2x2}});
    ASSERT_TRUE(hires.has_value());
    const std::vector<std::string> h64 = routine_body(*hires, 0);
    // The copy is 40 columns of lda and sta, 80 instructions, and a column is four bytes of four
    // instructions each. The copies go to $B0 up to $B0 + 39 = $D7.
    ASSERT_GT(h64.size(), 80u + 16);
    EXPECT_EQ(h64[0], "lda picture+384,y"); // byte column 3, stride 128 (a chunk of 128 rows)
    EXPECT_EQ(h64[1], "sta $B0");
    EXPECT_EQ(h64[78], "lda picture+20352,y"); // byte column 4 * 39 + 3
    EXPECT_EQ(h64[79], "sta $D7");
    // Three bytes read from the picture cost 16 cycles each and the one from the zero page 15,
    // together 63: the exact time of 8 pixels. Reading the fourth from the picture as well would
    // make 64, and the columns would drift.
    const std::vector<std::string> column0 = {"ldx picture+0,y",   "stx $D020", "lda mx_hi,x", "sta $D020",
                                              "ldx picture+128,y", "stx $D020", "lda mx_hi,x", "sta $D020",
                                              "ldx picture+256,y", "stx $D020", "lda mx_hi,x", "sta $D020",
                                              "ldx $B0",           "stx $D020", "lda mx_hi,x", "sta $D020"};
    EXPECT_EQ(std::vector<std::string>(h64.begin() + 80, h64.begin() + 96), column0);
    // The ending brings back the border colour kept in $03. With its rts it takes 3 + 4 + 6 = 13
    // cycles, which completes the total: D1 - 17 + 70 * 40 + 13 is the D1 + 2800 - 4 of the worked
    // numbers.
    EXPECT_EQ(std::vector<std::string>(h64.end() - 3, h64.end()), (std::vector<std::string>{"lda $03", "sta $D020", "rts"}));

    // A Hires 240 band reads bytes 0 and 2 of each three from the picture, byte 1 from the zero page.
    const auto h240 = build({Clock::mhz48, 320, 200, {0, 200, Chunky::c2x2}});
    ASSERT_TRUE(h240.has_value());
    const std::vector<std::string> h48 = routine_body(*h240, 0);
    ASSERT_GT(h48.size(), 80u + 12);
    EXPECT_EQ(h48[0], "lda picture+128,y");
    EXPECT_EQ(h48[1], "sta $B0");
    // At 48 MHz a column is three bytes, 16 + 15 + 16 = 47 cycles, so again one byte has to come
    // from the zero page.
    const std::vector<std::string> column48 = {"ldx picture+0,y",   "stx $D020", "lda mx_hi,x", "sta $D020",
                                               "ldx $B0",           "stx $D020", "lda mx_hi,x", "sta $D020",
                                               "ldx picture+256,y", "stx $D020", "lda mx_hi,x", "sta $D020"};
    EXPECT_EQ(std::vector<std::string>(h48.begin() + 80, h48.begin() + 92), column48);
    // ldx $0003 uses the absolute form on purpose of timing: it takes 4 cycles where the zero-page
    // form takes 3. The whole ending is 4 + 4 + 3 + 12 + 6 = 29 cycles, which gives the + 12 in
    // the routine's total, as the lead-in is D1 - 17.
    const std::vector<std::string> ending = {"ldx $0003", "stx $D020", "bit $FF", "nop", "nop",
                                             "nop",       "nop",       "nop",     "nop", "rts"};
    EXPECT_EQ(std::vector<std::string>(h48.end() - 10, h48.end()), ending);
}

// The listing, written as ACME source with its page checks as assertions, assembles to the same
// bytes in acme.
TEST(RacedViewer, AcmeAssemblesTheListingToTheSameBytes) {
    // One build for each clock, both asking for a hires band in the middle of a chunky picture, so
    // the listing has routines of both kinds as well as the tables.
    const Build builds[] = {{Clock::mhz64, 384, 100, band(100, 30, 70, Chunky::c2x2)},
                            {Clock::mhz48, 320, 64, band(64, 16, 40, Chunky::c4x4)}};
    for (const Build& b : builds) {
        SCOPED_TRACE(build_name(b));
        const auto program = build(b);
        ASSERT_TRUE(program.has_value());
        const auto& code = std::get<CodeBody>(program->segments[1].body);
        EXPECT_EQ(testing::assemble_with_acme(code.code), code.bytes);
    }
}

// --- Cycle-exactness in the emulator -------------------------------------------------------------

struct LoopTrace {
    std::vector<std::uint64_t> passes;                 // the clock at each arrival at S.l
    std::vector<std::vector<std::uint64_t>> stores;    // each pass's $D020 write cycles
    std::vector<std::uint64_t> entries;                // each pass's routine entry
    std::vector<std::uint16_t> routines;               // which routine each pass called
    std::uint64_t end = 0;                             // the clock at mx_end
    // Taken from the emulator at the end. expect_cycle_exact wants 0, as cycles taken from the
    // processor would shift the writes that follow.
    std::uint64_t stolen = 0;
};

LoopTrace trace_line_loop(const C64Program& program, const std::string& standard) {
    LoopTrace trace;
    // The PAL machine serves for the NTSC loop too: the trace starts inside the loop and measures
    // the cycles of its instructions, not the raster.
    Emu6502 emu = emu_new(VideoStandard::pal);
    emu_load_prg(emu, program.prg);
    emu.vic[0x11] = 0x0B; // the display blanked, as the program keeps it: no badlines
    const std::uint16_t pass = label(program, standard + ".l");
    const std::uint16_t end = label(program, "mx_end");
    std::vector<std::uint16_t> routines;
    // The routines are numbered without gaps, so the first missing label ends the list.
    for (int k = 0; code_of(program).labels.contains(fmt::format("mx_r{}", k)); ++k)
        routines.push_back(label(program, fmt::format("mx_r{}", k)));
    emu.pc = pass;
    // Starting at the head of the loop skips the code that leads up to it, so $02 is set to 0 by
    // hand.
    emu.ram[0x02] = 0;
    for (int steps = 0; emu.pc != end && steps < 3'000'000; ++steps) {
        // The clock is noted before the step, so it is the time of arrival. The trace begins at
        // this address, which means passes and stores have an entry before the code below calls
        // back().
        if (emu.pc == pass) {
            trace.passes.push_back(emu.clock);
            trace.stores.emplace_back();
        }
        if (std::find(routines.begin(), routines.end(), emu.pc) != routines.end()) {
            trace.entries.push_back(emu.clock - trace.passes.back());
            trace.routines.push_back(emu.pc);
        }
        // The store is recognised before the step, while pc still points at it: $8D is sta and $8E
        // stx with a full address, followed by $20 $D0, low byte first.
        const std::uint8_t op = emu.ram[emu.pc];
        const bool store = (op == 0x8D || op == 0x8E) && emu.ram[emu.pc + 1u] == 0x20 && emu.ram[emu.pc + 2u] == 0xD0;
        emu_step(emu);
        // These stores write in their last cycle, so the write falls one cycle before the clock
        // reached after the step.
        if (store) trace.stores.back().push_back(emu.clock - 1);
    }
    EXPECT_EQ(emu.pc, end);
    trace.end = emu.clock;
    trace.stolen = emu.stolen;
    return trace;
}

void expect_cycle_exact(const Build& b) {
    SCOPED_TRACE(build_name(b));
    const auto program = build(b);
    ASSERT_TRUE(program.has_value()) << program.error().detail();
    const RacedTiming t = raced_timing(b.clock, b.w, b.lines, d1_ntsc(b), d1_pal(b));
    // The processor cycles in one phi2 cycle, which is the time the beam takes for 8 pixels: 63 at
    // 64 MHz and 47 at 48 MHz.
    const std::uint64_t column = b.clock == Clock::mhz48 ? 47 : 63;
    for (const bool pal : {false, true}) {
        SCOPED_TRACE(pal ? "PAL" : "NTSC");
        const std::uint64_t line = pal ? t.pal_line : t.ntsc_line;
        const std::uint64_t d1 = pal ? d1_pal(b) : d1_ntsc(b);
        const LoopTrace trace = trace_line_loop(*program, pal ? "mx_spal" : "mx_sntsc");
        ASSERT_EQ(trace.passes.size(), b.lines);
        EXPECT_EQ(trace.stolen, 0u);
        for (std::size_t i = 1; i < trace.passes.size(); ++i) ASSERT_EQ(trace.passes[i] - trace.passes[i - 1], line) << i;
        // The last pass: its bne falls through (a cycle less), then jmp mx_end.
        EXPECT_EQ(trace.end - trace.passes.back(), line + 2);

        // Per routine, the write offsets of its first line.
        std::map<std::uint16_t, std::vector<std::uint64_t>> first_offsets;
        // Kept across all lines of a standard, so bands of different kinds are held to the same
        // cycle for the border colour.
        std::optional<std::uint64_t> restore;
        for (std::size_t i = 0; i < b.lines; ++i) {
            SCOPED_TRACE(i);
            // Every routine is entered at the same cycle of its pass; the first pixel falls D1 + 36 + 7c
            // cycles after the pass starts.
            ASSERT_EQ(trace.entries[i], d1 - t.lead + 17 + 29);
            std::vector<std::uint64_t> offsets;
            for (const std::uint64_t s : trace.stores[i]) offsets.push_back(s - trace.passes[i]);
            ASSERT_FALSE(offsets.empty());
            // From the routine's entry: D1 - lead + 46 to get there, lead - 17 for the delay, 7 a
            // column for the copy or the nops, 4 for the ldx, and the stx writes 3 cycles after it
            // starts. The sum is D1 + 36 + 7c, and the lead cancels out.
            EXPECT_EQ(offsets.front(), d1 + 36 + 7 * t.columns);
            // The border colour comes back at the same cycle whatever the band.
            if (!restore) restore = offsets.back();
            EXPECT_EQ(offsets.back(), *restore);
            // emplace keeps the entry of the routine's first line and says whether it was new;
            // later lines of the same routine are compared with that entry.
            const auto [known, fresh] = first_offsets.emplace(trace.routines[i], offsets);
            if (!fresh) {
                ASSERT_EQ(offsets, known->second) << "the k-th write moved";
            }
        }
        // Consecutive 8-pixel columns start a phi2 cycle apart.
        for (const auto& [routine, offsets] : first_offsets) {
            // The last write is the border colour, so it is left out before dividing by the
            // columns. Hires has 8 writes a column at 64 MHz and 6 at 48 MHz; blocks 2 wide have
            // 4, and blocks 4 wide have 2.
            const std::size_t per = (offsets.size() - 1) / t.columns;
            ASSERT_EQ(offsets.size(), per * t.columns + 1);
            EXPECT_TRUE(per == 8 || per == 6 || per == 4 || per == 2) << per;
            for (std::size_t q = 0; q + 1 < t.columns; ++q) {
                for (std::size_t k = 0; k < per; ++k) ASSERT_EQ(offsets[(q + 1) * per + k] - offsets[q * per + k], column);
            }
        }
    }
}

std::vector<Build> traced_builds() {
#if defined(VARDELLO_SANITIZED)
    return {{Clock::mhz64, 320, 12, band(12, 4, 8, Chunky::c2x2)},
            {Clock::mhz48, 384, 12, band(12, 4, 8, Chunky::c4x4)},
            {Clock::mhz64, 384, 8, {0, 0, Chunky::c2x1}}};
#else
    // The two builds with a D1 of their own differ in which standard has the smaller one: PAL with
    // 744 against 800, NTSC with 484 against 500. The other standard has to spend the difference
    // before it calls the routine.
    return {{Clock::mhz64, 320, 200, {0, 200, Chunky::c2x2}},
            {Clock::mhz64, 384, 100, band(100, 30, 70, Chunky::c2x2)},
            {Clock::mhz64, 320, 50, {0, 0, Chunky::c4x4}},
            {Clock::mhz64, 320, 37, {0, 0, Chunky::c2x1}, 800, 744},
            {Clock::mhz48, 320, 200, {0, 200, Chunky::c2x2}},
            {Clock::mhz48, 384, 60, band(60, 20, 40, Chunky::c4x4)},
            {Clock::mhz48, 320, 200, {0, 0, Chunky::c2x2}, 484, 500},
            {Clock::mhz48, 384, 10, {0, 0, Chunky::c2x1}}};
#endif
}

TEST(RacedViewerCycles, EveryPassIsALineAndEveryWriteKeepsItsCycle) {
    for (const Build& b : traced_builds()) expect_cycle_exact(b);
}

TEST(RacedViewerCycles, AFreeTimeCountTakes17CyclesAPass) {
    const auto program = build({Clock::mhz64, 320, 200, {0, 200, Chunky::c2x2}});
    ASSERT_TRUE(program.has_value());
    for (int k = 0; k < 3; ++k) {
        for (const std::uint8_t low : {std::uint8_t{0x10}, std::uint8_t{0xFF}}) {
            SCOPED_TRACE(fmt::format("mx_f{} from ${:02X}", k, low));
            Emu6502 emu = emu_new(VideoStandard::pal);
            emu_load_prg(emu, program->prg);
            emu.vic[0x11] = 0x0B;
            if (k == 1) { // the second loop runs while the raster is at line 256 or beyond
                emu.clock = 260 * 63;
                emu.next_line = 261;
                emu.next_sprite_line = 261;
            }
            const std::uint16_t loop = label(*program, fmt::format("mx_f{}", k));
            emu.pc = loop;
            emu.ram[0x05] = low;
            const std::uint64_t start = emu.clock;
            // The step comes before the test because pc already stands at the loop's head; the
            // limit of 100 cycles ends the run if it never returns there.
            do emu_step(emu);
            while (emu.pc != loop && emu.clock - start < 100);
            EXPECT_EQ(emu.pc, loop);
            // 7 more when the low byte wraps and the next one counts.
            EXPECT_EQ(emu.clock - start, low == 0xFF ? 24u : 17u);
            // $06 is the byte above $05 in the count, so it goes up when $05 wraps from $FF and
            // stays 0 otherwise.
            EXPECT_EQ(emu.ram[0x06], low == 0xFF ? 1 : 0);
        }
    }
}

TEST(RacedViewerCycles, TheStandardTestAndTheFrameLoopPickEachStandardsLoop) {
    for (const Clock clock : {Clock::mhz64, Clock::mhz48}) {
        const auto program = build({clock, 320, 100, {0, 100, Chunky::c2x2}});
        ASSERT_TRUE(program.has_value());
        // Just the sync line is used, and in the worked numbers it stays the same when D1 changes,
        // so one D1 does for both clocks. 100 lines give 94 at 64 MHz and 98 at 48 MHz.
        const std::uint64_t sync = raced_timing(clock, 320, 100, 744, 744).sync_line;
        for (const VideoStandard standard : {VideoStandard::pal, VideoStandard::ntsc}) {
            const bool pal = standard == VideoStandard::pal;
            SCOPED_TRACE(pal ? "PAL" : "NTSC");
            Emu6502 emu = emu_new(standard);
            emu_load_prg(emu, program->prg);
            emu.vic[0x11] = 0x0B;
            emu.pc = label(*program, "mx_s1");
            const std::uint16_t loop = label(*program, pal ? "mx_spal" : "mx_sntsc");
            for (int steps = 0; emu.pc != loop && steps < 100'000; ++steps) emu_step(emu);
            ASSERT_EQ(emu.pc, loop);
            EXPECT_EQ(emu.ram[0x04], pal ? 1 : 0);
            // mx_frame let it through on line T, in the frame after the standard test's.
            const std::uint64_t raster = emu.clock / cycles_per_line(standard) % lines_per_frame(standard);
            EXPECT_EQ(raster, sync);
        }
    }
}

// The cost of each band's routine, its rts included, counted by sim65 from a jsr at its address.
TEST(RacedViewerCycles, Sim65CountsEachRoutinesCost) {
    const Build builds[] = {{Clock::mhz64, 384, 100, band(100, 30, 70, Chunky::c2x2)},
                            {Clock::mhz64, 320, 50, {0, 0, Chunky::c4x4}},
                            {Clock::mhz48, 320, 64, band(64, 16, 40, Chunky::c4x4)},
                            {Clock::mhz48, 384, 10, {0, 0, Chunky::c2x2}}};
    std::vector<testing::Sim65Program> programs;
    std::vector<std::uint64_t> expected;
    std::vector<std::string> names;
    for (const Build& b : builds) {
        const auto program = build(b);
        ASSERT_TRUE(program.has_value());
        const auto& code = std::get<CodeBody>(program->segments[1].body);
        const RacedTiming t = raced_timing(b.clock, b.w, b.lines, d1_ntsc(b), d1_pal(b));
        const MixedLayout layout = mixed_band_layout(b.lines, b.layout, b.w, b.clock == Clock::mhz48);
        for (int k = 0; code.code.labels.contains(fmt::format("mx_r{}", k)); ++k) {
            const std::uint16_t start = label(*program, fmt::format("mx_r{}", k));
            // The routine runs to its rts: the next page-aligned block starts after it.
            const std::uint16_t next = code.code.labels.contains(fmt::format("mx_r{}", k + 1))
                                           ? label(*program, fmt::format("mx_r{}", k + 1))
                                           : label(*program, "mx_hi");
            // The slice may hold padding behind the rts, up to the next page; it is never run. The
            // picture and tables aren't loaded, as the values read don't change the number of
            // cycles.
            const std::span<const std::uint8_t> bytes(code.bytes.data() + (start - 0x0810), next - start);
            // Y: the band's last row, so the reads reach the far end of each column.
            const std::size_t last_row = layout.chunks.at(static_cast<std::size_t>(k)).padded_rows - 1;
            // ldy, jsr and jmp take 2 + 3 + 3 = 8 bytes, so loading 8 bytes early puts the routine
            // at its own address, where the jsr expects it. The jmp to $FFF9 leaves sim65.
            programs.push_back({static_cast<std::uint16_t>(start - 8),
                                fmt::format("  ldy #${:02X}\n  jsr ${:04X}\n  jmp $FFF9\n", last_row, start) +
                                    testing::ca65_bytes(bytes)});
            expected.push_back(t.routine);
            names.push_back(fmt::format("{} mx_r{}", build_name(b), k));
            EXPECT_EQ(t.routine, b.clock == Clock::mhz48 ? 54 * t.columns + t.lead + 12 : 70 * t.columns + t.lead - 4);
        }
    }
    const std::vector<testing::Sim65Run> runs = testing::run_in_sim65(programs);
    // The runs come back in the order of the programs, so index i also picks the expected cost and
    // the name; the sizes have to agree before that.
    ASSERT_EQ(runs.size(), programs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(names[i] + ": " + runs[i].log);
        ASSERT_TRUE(runs[i].cycles.has_value());
        EXPECT_EQ(*runs[i].cycles, 2 + 6 + expected[i]); // ldy #, jsr, the routine
    }
}

// --- At 1 MHz the speed check fails -------------------------------------------------------------

TEST(RacedViewerAt1Mhz, RunFromItsSysLineEndsOnMessageTwo) {
    for (const Clock clock : {Clock::mhz64, Clock::mhz48}) {
        SCOPED_TRACE(clock == Clock::mhz48 ? "48 MHz" : "64 MHz");
        const auto program = build({clock, 320, 40, {0, 40, Chunky::c2x2}});
        ASSERT_TRUE(program.has_value());
        Emu6502 emu = emu_new(VideoStandard::pal);
        emu_load_prg(emu, program->prg);
        // Loading leaves pc at the address named by the SYS line, so this run takes in the whole
        // program from its first instruction.
        EXPECT_EQ(emu.pc, 0x0810);
        const std::uint16_t check = label(*program, "mx_check");
        std::optional<std::uint64_t> checked_at;
        // The run ends when the emulator finds the program idle; the step limit stops it if that
        // never happens, and the ASSERT after the loop then fails.
        for (int steps = 0; !emu_is_idle(emu) && steps < 5'000'000; ++steps) {
            // The first arrival alone is kept, so coming past the check again doesn't move the
            // time.
            if (emu.pc == check && !checked_at) checked_at = emu.clock;
            emu_step(emu);
        }
        ASSERT_TRUE(emu_is_idle(emu));
        EXPECT_EQ(emu.pc, label(*program, "mx.ms.stop"));
        // The reset hold waited for line 100 of 320 frames (the first from the start) before the check.
        ASSERT_TRUE(checked_at.has_value());
        EXPECT_EQ(*checked_at / frame_cycles(VideoStandard::pal), 319u);
        EXPECT_EQ(*checked_at % frame_cycles(VideoStandard::pal) / 63, 101u);
        EXPECT_EQ(emu.ram[0x0346], 2);
        EXPECT_EQ(emu.ram[0x0344], 0x8F);
        // $15 in $D018 is the usual text screen at $0400, and $1B in $D011 below turns the display
        // back on with 25 rows. $35 in $01 leaves the I/O area visible with the BASIC and KERNAL
        // ROMs switched out.
        EXPECT_EQ(emu.vic[0x18], 0x15);
        EXPECT_EQ(emu.vic[0x31], 0x8F);
        EXPECT_EQ(emu.vic[0x11], 0x1B);
        EXPECT_EQ(emu.ram[0x01], 0x35);
        const auto message = wrong_speed_message(clock, 2);
        for (std::size_t row = 0; row < message.size(); ++row) {
            // $0451 is $0400 + 2 * 40 + 1, so the text starts in row 2, column 1, and 38
            // characters leave a column free on each side. Past the end of a message line the
            // screen must hold $20, the code of a space, so no older text may show through.
            for (std::size_t i = 0; i < 38; ++i) {
                const std::uint8_t shown = emu.ram[0x0451 + 40 * row + i];
                ASSERT_EQ(shown, i < message[row].size() ? message_screen_code(message[row][i]) : 0x20)
                    << row << "," << i;
            }
        }
    }
}

} // namespace
} // namespace vardello
