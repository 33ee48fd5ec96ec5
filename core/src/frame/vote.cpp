/*
 * Counts the colours in each 6 × 6 block of fine pixels and writes one winning colour and one
 * transparency flag per working pixel. The grid overload does the counting; the overload for a
 * whole picture wraps its data in identity maps and a row callback and calls it. Sizes and maps
 * are checked before the outputs are resized, colours as they are read. Chunks of working rows go
 * to workers, which write only their own rows of the outputs.
 */
#include "frame/vote.hpp"

#include <algorithm>
#include <array>
#include <numeric>
#include <utility>

#include "base/error.hpp"
#include "base/parallel.hpp"

namespace vardello {
namespace {

using Tally = std::array<std::uint16_t, 16>;

// The most counted colour (the lowest on ties) and its count.
std::pair<std::uint8_t, std::uint16_t> winner(const Tally& tally) {
    // Only a strictly larger count replaces the leader, which is what settles ties. An all-zero
    // tally yields colour 0 with count 0.
    std::uint8_t best = 0;
    for (std::uint8_t c = 1; c < 16; ++c) {
        if (tally[c] > tally[best]) best = c;
    }
    return {best, tally[best]};
}

constexpr std::size_t kVoteRowChunk = 4;

// The grid entries of one block along an axis, as runs of equal entries: the grid repeats an
// entry over neighbouring fine pixels, and a run is counted at once.
struct Runs {
    // Only the first n slots hold runs; six slots cover a block in which no two neighbours are
    // equal.
    std::array<std::uint32_t, kVoteBlock> entry{};
    std::array<std::uint16_t, kVoteBlock> count{};
    std::size_t n = 0;
};

Runs runs_of(std::span<const std::uint32_t> axis, std::size_t block) {
    Runs runs;
    // Entries 4 4 4 5 5 5 give the runs (4, 3) and (5, 3). Only neighbours merge, so an entry that
    // comes back later starts a second run, and the tally still adds up.
    for (std::size_t k = block * kVoteBlock; k < (block + 1) * kVoteBlock; ++k) {
        if (runs.n > 0 && runs.entry[runs.n - 1] == axis[k]) {
            ++runs.count[runs.n - 1];
        } else {
            runs.entry[runs.n] = axis[k];
            runs.count[runs.n] = 1;
            ++runs.n;
        }
    }
    return runs;
}

// Lets the vote index the grid without a range check per pixel. With zero entries only an empty
// axis passes, because no index is below 0.
void check_axis(std::span<const std::uint32_t> axis, std::size_t length, std::size_t entries, const char* what) {
    ensure(axis.size() == length, what);
    ensure(std::all_of(axis.begin(), axis.end(), [&](std::uint32_t e) { return e < entries; }),
           "vote grid map points past the grid");
}

} // namespace

void block_colour_votes(const FineGrid& fine, const OutsideRow* outside, std::size_t w, std::size_t h,
                        std::vector<std::uint8_t>& indexes, std::vector<std::uint8_t>& transparent) {
    // Dividing the limit by w keeps the test itself from overflowing, and w == 0 is let through
    // first to avoid a division by zero.
    ensure(w == 0 || h <= (std::size_t{1} << 28) / w, "vote picture too large");
    const std::size_t fine_w = w * kVoteBlock;
    const std::size_t columns = fine.columns;
    // With no columns there must be no colours, which also avoids a modulo by zero. Otherwise the
    // colours must fill whole rows, so that size / columns below is the exact row count.
    ensure(columns == 0 ? fine.colours.empty() : fine.colours.size() % columns == 0,
           "vote grid does not match its columns");
    check_axis(fine.column_of, fine_w, columns, "vote grid columns do not match the working width");
    check_axis(fine.row_of, h * kVoteBlock, columns == 0 ? 0 : fine.colours.size() / columns,
               "vote grid rows do not match the working height");
    // Sized before the workers start, since they write by position.
    indexes.resize(w * h);
    transparent.resize(w * h);
    const auto colour_at = [&](std::uint32_t row, std::uint32_t column) {
        const std::uint8_t colour = fine.colours[row * columns + column];
        // A colour above 15 would index past the end of a Tally.
        ensure(colour < 16, "vote colour index outside 0-15");
        return colour;
    };
    parallel::for_each_chunk(h, kVoteRowChunk, [&](std::size_t begin, std::size_t end) {
        // Each chunk has its own buffer for the six fine rows of one working row, so workers share
        // no flags.
        std::vector<std::uint8_t> flags(outside ? kVoteBlock * fine_w : 0);
        for (std::size_t y = begin; y < end; ++y) {
            bool any_outside = false;
            for (std::size_t k = 0; outside && k < kVoteBlock; ++k) {
                // The callback runs before the result is combined, so a true any_outside cannot
                // skip it and leave flags from the previous working row in the buffer.
                const bool row_outside =
                    (*outside)(y * kVoteBlock + k, std::span<std::uint8_t>(flags).subspan(k * fine_w, fine_w));
                any_outside = any_outside || row_outside;
            }
            const Runs rows = runs_of(fine.row_of, y);
            for (std::size_t x = 0; x < w; ++x) {
                Tally in{};
                Tally out{};
                unsigned out_total = 0;
                // With nothing outside in this working row, a row run of 3 and a column run of 2
                // add 6 to one colour in a single step.
                if (!any_outside) {
                    const Runs cols = runs_of(fine.column_of, x);
                    for (std::size_t r = 0; r < rows.n; ++r) {
                        for (std::size_t c = 0; c < cols.n; ++c) {
                            in[colour_at(rows.entry[r], cols.entry[c])] += static_cast<std::uint16_t>(rows.count[r] * cols.count[c]);
                        }
                    }
                } else {
                    // A run may lie partly outside, so here each fine pixel is counted by itself.
                    for (std::size_t k = 0; k < kVoteBlock; ++k) {
                        const std::uint32_t row = fine.row_of[y * kVoteBlock + k];
                        for (std::size_t fx = x * kVoteBlock; fx < (x + 1) * kVoteBlock; ++fx) {
                            const std::uint8_t colour = colour_at(row, fine.column_of[fx]);
                            if (flags[k * fine_w + fx] != 0) {
                                ++out[colour];
                                ++out_total;
                            } else {
                                ++in[colour];
                            }
                        }
                    }
                }
                const auto [in_colour, in_best] = winner(in);
                const std::uint8_t out_colour = out_total != 0 ? winner(out).first : std::uint8_t{0};
                // The outside pixels compete as one total against the best single inside colour,
                // not against all inside pixels: 14 outside beat inside counts of 12 and 10.
                const bool outside_wins =
                    out_total > in_best || (out_total == in_best && out_total != 0 && out_colour < in_colour);
                // An outside winner still stores the commonest colour among its outside pixels;
                // only the flag marks it as transparent.
                indexes[y * w + x] = outside_wins ? out_colour : in_colour;
                transparent[y * w + x] = outside_wins ? 1 : 0;
            }
        }
    });
}

void block_colour_votes(const std::vector<std::uint8_t>& fine, const std::vector<std::uint8_t>* outside,
                        std::size_t w, std::size_t h, std::vector<std::uint8_t>& indexes,
                        std::vector<std::uint8_t>& transparent) {
    const std::size_t fine_w = w * kVoteBlock;
    ensure(w == 0 || h <= (std::size_t{1} << 28) / w, "vote picture too large");
    ensure(fine.size() == fine_w * h * kVoteBlock, "vote fine picture does not match the working size");
    ensure(!outside || outside->size() == fine.size(), "vote mask does not match the fine picture");
    const std::vector<std::uint32_t> column_of = every_index(fine_w);
    const std::vector<std::uint32_t> row_of = every_index(h * kVoteBlock);
    // Dereferences `outside`, which may be null, so the mask is handed on only when `outside` is
    // set.
    const OutsideRow mask = [&](std::size_t fy, std::span<std::uint8_t> flags) {
        const auto row = outside->begin() + static_cast<std::ptrdiff_t>(fy * fine_w);
        std::copy(row, row + static_cast<std::ptrdiff_t>(fine_w), flags.begin());
        return std::any_of(flags.begin(), flags.end(), [](std::uint8_t f) { return f != 0; });
    };
    block_colour_votes(FineGrid{fine, fine_w, column_of, row_of}, outside ? &mask : nullptr, w, h, indexes, transparent);
}

std::vector<std::uint32_t> every_index(std::size_t n) {
    // Exactly 2^32 entries still fit, as the last value is then 2^32 - 1.
    ensure(n <= std::size_t{1} << 32, "grid axis too long");
    std::vector<std::uint32_t> out(n);
    std::iota(out.begin(), out.end(), std::uint32_t{0});
    return out;
}

} // namespace vardello
