/*
 * Checks a picture that has a band of Hires lines from y0 up to y1 and chunky blocks above and
 * below it. The band plan leads to a layout of chunks with byte offsets and a chunk and row for
 * each line, and writing and reading are tested against that layout by round trip. Further tests
 * cover spreading pixel edits over blocks and the full conversion, which must not depend on the
 * number of threads.
 */
#include <gtest/gtest.h>

#include <random>

#include "base/parallel.hpp"
#include "convert/convert_picture.hpp"
#include "decoded_fixture.hpp"
#include "pipeline/prepared_source.hpp"
#include "raced/mixed_bands.hpp"
#include "settings/normalize.hpp"

namespace vardello {
namespace {

Mixed mixed(std::uint64_t y0, std::uint64_t y1, Chunky chunky) { return Mixed{y0, y1, chunky}; }

TEST(MixedBands, PlanLeavesOutEmptyBands) {
    EXPECT_EQ(plan_mixed_bands(200, mixed(64, 128, Chunky::c2x2)),
              (std::vector<MixedBand>{{0, 64, 2, 2, kChunkyBand}, {64, 64, 1, 1, kHiresBand}, {128, 72, 2, 2, kChunkyBand}}));
    EXPECT_EQ(plan_mixed_bands(200, mixed(0, 200, Chunky::c4x4)), (std::vector<MixedBand>{{0, 200, 1, 1, kHiresBand}}));
    // Equal bounds drop the Hires band, but the chunky bands on either side stay two entries and
    // are not merged.
    EXPECT_EQ(plan_mixed_bands(200, mixed(100, 100, Chunky::c2x1)),
              (std::vector<MixedBand>{{0, 100, 2, 1, kChunkyBand}, {100, 100, 2, 1, kChunkyBand}}));
}

TEST(MixedBands, LayoutSplitsABandWhoseFillerRowsExceedItsSlack) {
    const MixedLayout layout = mixed_band_layout(200, mixed(64, 128, Chunky::c2x2), 320, false);
    ASSERT_EQ(layout.chunks.size(), 4u);
    const MixedChunk& top = layout.chunks[0];
    // 64 lines in blocks 2 high make 32 rows; 320 columns in blocks 2 wide make 160 pixels, or 80
    // bytes, so the chunk is 32 × 80 = 2560 bytes.
    EXPECT_EQ(top.rows, 32u);
    EXPECT_EQ(top.row_bytes, 80u);
    EXPECT_EQ(top.offset, 0u);
    EXPECT_EQ(top.size, 2560u);
    const MixedChunk& hires = layout.chunks[1];
    EXPECT_EQ(hires.kind, kHiresBand);
    EXPECT_EQ(hires.rows, 64u);
    EXPECT_EQ(hires.row_bytes, 160u);
    EXPECT_EQ(hires.offset, 2560u);
    EXPECT_EQ(hires.size, 10240u);
    // The lower band has 72 lines, or 36 rows, and is cut after 32 of them; the other 4 form the
    // last chunk.
    const MixedChunk& lower = layout.chunks[2];
    EXPECT_EQ(lower.slack, 1792u);
    EXPECT_EQ(lower.rows, 32u);
    EXPECT_EQ(lower.first_line, 128u);
    const MixedChunk& last = layout.chunks[3];
    EXPECT_EQ(last.rows, 4u);
    EXPECT_EQ(last.padded_rows, 4u);
    // Four rows of 80 bytes hold 320 bytes of pixels, so a chunk's size may exceed its rows times
    // its row bytes.
    EXPECT_EQ(last.size, 512u);
    EXPECT_EQ(last.first_row, 32u);
    // The first row counts within the band, the first line within the picture: 128 + 32 × 2 = 192.
    EXPECT_EQ(last.first_line, 192u);
    EXPECT_EQ(last.offset, 2560u + 10240u + lower.size);
    ASSERT_EQ(layout.lines.size(), 200u);
    EXPECT_EQ(layout.lines[0], (MixedLine{0, 0}));
    EXPECT_EQ(layout.lines[63], (MixedLine{0, 31}));
    EXPECT_EQ(layout.lines[64], (MixedLine{1, 0}));
    // A line maps to its chunk and the row inside that chunk: (199 - 192) / 2 = 3, in chunk 3.
    EXPECT_EQ(layout.lines[199], (MixedLine{3, 3}));

    const MixedLayout wide48 = mixed_band_layout(200, mixed(64, 128, Chunky::c2x2), 384, true);
    // At 48 MHz the Hires band is stored squeezed: 384 columns become 288 pixels, or 144 bytes.
    EXPECT_EQ(wide48.chunks[1].row_bytes, 144u);
}

// What read(write(p)) must give: chunky blocks take their top-left pixel and, at 48 MHz, each
// Hires 240 pixel of the band its first column's colour.
IndexImage shown_as_stored(IndexImage p, const Mixed& m, bool mhz48) {
    mixed_fill_chunky_blocks(p, m);
    if (mhz48) {
        for (std::size_t y = m.y0; y < m.y1; ++y) {
            for (std::size_t g = 0; g < p.w / 4; ++g) p.at(4 * g + 3, y) = p.at(4 * g + 2, y);
        }
    }
    return p;
}

TEST(MixedBands, ReadingWrittenDataGivesBackTheBlockFilledPicture) {
    std::mt19937 rng(7);
    for (const bool mhz48 : {false, true}) {
        for (const std::size_t w : {320u, 384u}) {
            // In turn: chunky parts on both sides, no chunky part, a single Hires line, no lower
            // part, and no Hires lines.
            for (const Mixed m : {mixed(64, 128, Chunky::c2x2), mixed(0, 200, Chunky::c2x1),
                                  mixed(40, 41, Chunky::c2x1), mixed(8, 200, Chunky::c4x4), mixed(100, 100, Chunky::c4x4)}) {
                IndexImage p(w, 200);
                for (auto& v : p.pixels) v = static_cast<std::uint8_t>(rng() % 16);
                const std::vector<std::uint8_t> data = write_mixed_data(p, m, mhz48);
                EXPECT_EQ(data.size(), mixed_data_size(mixed_band_layout(200, m, w, mhz48)));
                EXPECT_EQ(read_mixed_data(data, 200, m, w, mhz48), shown_as_stored(p, m, mhz48))
                    << (mhz48 ? 48 : 64) << " MHz, w " << w << ", band " << m.y0 << "-" << m.y1;
            }
        }
    }
}

TEST(MixedBands, ShortDataReadsAsZeros) {
    const Mixed m = mixed(64, 128, Chunky::c2x2);
    IndexImage p(320, 200, 9);
    std::vector<std::uint8_t> data = write_mixed_data(p, m, false);
    data.resize(2560);
    const IndexImage read = read_mixed_data(data, 200, m, 320, false);
    EXPECT_EQ(read.at(5, 10), 9);
    EXPECT_EQ(read.at(5, 100), 0);
}

TEST(MixedBands, BlockEditsSpreadFromTheFirstEditedPixel) {
    const Mixed m = mixed(64, 128, Chunky::c2x2);
    IndexImage edits(320, 200, 255);
    edits.at(1, 1) = 6;   // bottom-right of the first block
    edits.at(3, 2) = 4;   // second block row, second block
    // First means first in line order: (3, 2) comes before (2, 3) although it is further right, so
    // the block takes 4 and not 11.
    edits.at(2, 3) = 11;  // same block, a later line
    edits.at(10, 70) = 5; // hires band: untouched
    mixed_spread_block_edits(edits, m);
    for (const auto& [x, y] : {std::pair<std::size_t, std::size_t>{0, 0}, {1, 0}, {0, 1}, {1, 1}}) EXPECT_EQ(edits.at(x, y), 6);
    for (const auto& [x, y] : {std::pair<std::size_t, std::size_t>{2, 2}, {3, 2}, {2, 3}, {3, 3}}) EXPECT_EQ(edits.at(x, y), 4);
    EXPECT_EQ(edits.at(4, 0), 255);
    EXPECT_EQ(edits.at(10, 70), 5);
    EXPECT_EQ(edits.at(11, 70), 255);
}

TEST(MixedBands, ConversionFillsEveryChunkyBlockWithOneColourAndIsThreadIndependent) {
    const DecodedPicture source = testing::decoded_fixture("pipeline/rose_96x60.ppm");
    for (const Clock clock : {Clock::mhz64, Clock::mhz48}) {
        for (const Filter filter : {Filter::lanczos, Filter::majority}) {
            Settings s = settings_default();
            s.format = Mode::mixed;
            s.w = 320;
            s.h = 200;
            s.clock = clock;
            s.frame.filter = filter;
            s.edges.protect = 0.3f;
            s = normalize_settings(s).get();
            // Preparing the source inside the lambda puts that step under the thread count as
            // well.
            const auto run = [&] {
                const PreparedSource prepared = prepare_source(source, normalize_settings(s), std::nullopt);
                return convert_picture(normalize_settings(s), &prepared);
            };
            const Result<Conversion> c = parallel::with_threads(1, run);
            ASSERT_TRUE(c.has_value());
            IndexImage filled = c->indexes;
            // Filling blocks changes nothing when each one already has a single colour, so an
            // unchanged copy proves the rule. The band bounds must be the normalized ones, as the
            // conversion used them.
            mixed_fill_chunky_blocks(filled, s.mixed);
            EXPECT_EQ(filled, c->indexes);
            // The whole picture's mask exists whenever protection is on; the majority bands add none.
            ASSERT_TRUE(c->edges.has_value());
            if (filter == Filter::majority) {
                EXPECT_EQ(std::count(c->edges->begin(), c->edges->end(), 1), 0);
            }
            const Result<Conversion> many = parallel::with_threads(8, run);
            ASSERT_TRUE(many.has_value());
            EXPECT_EQ(many->indexes, c->indexes);
            EXPECT_EQ(many->target, c->target);
            EXPECT_EQ(many->edges, c->edges);
        }
    }
}

} // namespace
} // namespace vardello
