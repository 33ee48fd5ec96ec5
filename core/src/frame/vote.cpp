#include "frame/vote.hpp"

#include <array>
#include <utility>

#include "base/error.hpp"
#include "base/parallel.hpp"

namespace vardello {
namespace {

using Tally = std::array<std::uint16_t, 16>;

// The most counted colour (the lowest on ties) and its count.
std::pair<std::uint8_t, std::uint16_t> winner(const Tally& tally) {
    std::uint8_t best = 0;
    for (std::uint8_t c = 1; c < 16; ++c) {
        if (tally[c] > tally[best]) best = c;
    }
    return {best, tally[best]};
}

constexpr std::size_t kVoteRowChunk = 4;

} // namespace

void block_colour_votes(const std::vector<std::uint8_t>& fine, const std::vector<std::uint8_t>* outside,
                        std::size_t w, std::size_t h, std::vector<std::uint8_t>& indexes,
                        std::vector<std::uint8_t>& transparent) {
    const std::size_t fine_w = w * kVoteBlock;
    ensure(w == 0 || h <= (std::size_t{1} << 28) / w, "vote picture too large");
    ensure(fine.size() == fine_w * h * kVoteBlock, "vote fine picture does not match the working size");
    ensure(!outside || outside->size() == fine.size(), "vote mask does not match the fine picture");
    indexes.assign(w * h, 0);
    transparent.assign(w * h, 0);
    parallel::for_each_chunk(h, kVoteRowChunk, [&](std::size_t begin, std::size_t end) {
        for (std::size_t y = begin; y < end; ++y) {
            for (std::size_t x = 0; x < w; ++x) {
                Tally in{};
                Tally out{};
                unsigned out_total = 0;
                for (std::size_t fy = y * kVoteBlock; fy < (y + 1) * kVoteBlock; ++fy) {
                    for (std::size_t fx = x * kVoteBlock; fx < (x + 1) * kVoteBlock; ++fx) {
                        const std::size_t at = fy * fine_w + fx;
                        const std::uint8_t colour = fine[at];
                        ensure(colour < 16, "vote colour index outside 0-15");
                        if (outside && (*outside)[at] != 0) {
                            ++out[colour];
                            ++out_total;
                        } else {
                            ++in[colour];
                        }
                    }
                }
                const auto [in_colour, in_best] = winner(in);
                const auto out_colour = winner(out).first;
                const bool outside_wins =
                    out_total > in_best || (out_total == in_best && out_total != 0 && out_colour < in_colour);
                indexes[y * w + x] = outside_wins ? out_colour : in_colour;
                transparent[y * w + x] = outside_wins ? 1 : 0;
            }
        }
    });
}

} // namespace vardello
