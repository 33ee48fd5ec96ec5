/*
 * Checks how a picture six times finer on each side is reduced to one colour index and one
 * transparency flag per working pixel. Hand-made blocks of 36 fine pixels pin down the majority
 * and tie rules, with and without a mask of outside pixels. A larger patterned picture then checks
 * that blocks are cut from the right place in the fine rows, that the thread count does not
 * matter, and that a wrong input size is refused.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.hpp"
#include "base/parallel.hpp"
#include "frame/vote.hpp"

namespace vardello {
namespace {

// One working pixel's 6 × 6 block: `count` fine pixels of each (colour, outside) entry, in order.
struct Share { std::uint8_t colour; bool outside; int count; };

// Both lists run in parallel: mask[i] is 1 where fine[i] lies outside.
struct Block { std::vector<std::uint8_t> fine, mask; };

Block block_of(std::initializer_list<Share> shares) {
    Block b;
    for (const Share& s : shares) {
        for (int i = 0; i < s.count; ++i) {
            b.fine.push_back(s.colour);
            b.mask.push_back(s.outside ? 1 : 0);
        }
    }
    return b;
}

TEST(BlockColourVotes, MajorityWinsAndTiesGoLow) {
    struct Case { std::initializer_list<Share> shares; bool masked; std::uint8_t colour, transparent; };
    // Outside pixels vote as one group against the inside colours. With outside shares of 9 and 9
    // against 18 inside pixels of colour 4, the group ties at 18 and wins because its colour 2 is
    // lower than 4. An outside 7 loses the same tie to 4, and 17 outside votes lose to 19.
    const Case cases[] = {
        {{{3, false, 18}, {1, false, 18}}, false, 1, 0},
        {{{3, false, 19}, {1, false, 17}}, false, 3, 0},
        {{{5, true, 20}, {2, false, 10}, {9, false, 6}}, true, 5, 1},
        {{{7, true, 18}, {4, false, 18}}, true, 4, 0},
        {{{2, true, 18}, {4, false, 18}}, true, 2, 1},
        {{{2, true, 9}, {6, true, 9}, {4, false, 18}}, true, 2, 1},
        {{{2, true, 10}, {6, true, 7}, {4, false, 19}}, true, 4, 0},
        // Without a mask the flags are ignored: every fine pixel counts as inside.
        {{{5, true, 20}, {2, false, 16}}, false, 5, 0},
    };
    for (const Case& c : cases) {
        const Block b = block_of(c.shares);
        ASSERT_EQ(b.fine.size(), 36u);
        // A 1 × 1 working picture: its fine block is 6 × 6 in row order, so the list order is fine.
        std::vector<std::uint8_t> indexes, transparent;
        block_colour_votes(b.fine, c.masked ? &b.mask : nullptr, 1, 1, indexes, transparent);
        EXPECT_EQ(indexes, std::vector<std::uint8_t>{c.colour});
        EXPECT_EQ(transparent, std::vector<std::uint8_t>{c.transparent});
    }
}

TEST(BlockColourVotes, BlocksFollowTheFineGridAndThreadsAgree) {
    const std::size_t w = 13, h = 9;
    std::vector<std::uint8_t> fine(w * 6 * h * 6), mask(fine.size());
    for (std::size_t i = 0; i < fine.size(); ++i) {
        // Each fine row has 13 * 6 = 78 pixels, so i / 78 is the row number and shifts the pattern
        // from row to row. Colours stay within 0 to 15.
        fine[i] = static_cast<std::uint8_t>((i * 7 + i / 78) % 16);
        mask[i] = static_cast<std::uint8_t>((i / 5) % 3 == 0);
    }
    // Working pixel (2, 1) made uniform: colour 11, all inside.
    for (std::size_t fy = 6; fy < 12; ++fy) {
        for (std::size_t fx = 12; fx < 18; ++fx) {
            fine[fy * w * 6 + fx] = 11;
            mask[fy * w * 6 + fx] = 0;
        }
    }
    const auto run = [&] {
        std::vector<std::uint8_t> indexes, transparent;
        block_colour_votes(fine, &mask, w, h, indexes, transparent);
        return std::pair{indexes, transparent};
    };
    const auto one = parallel::with_threads(1, run);
    EXPECT_EQ(one, parallel::with_threads(8, run));
    EXPECT_EQ(one.first[1 * w + 2], 11);
    EXPECT_EQ(one.second[1 * w + 2], 0);
    std::vector<std::uint8_t> indexes, transparent;
    // One working pixel needs 36 fine pixels, so 35 must throw.
    EXPECT_THROW(block_colour_votes(std::vector<std::uint8_t>(35), nullptr, 1, 1, indexes, transparent), InternalError);
}

} // namespace
} // namespace vardello
