/*
 * Shrinks a fine picture to working size by a vote inside each square block of fine pixels. Every
 * block fills two tallies of the sixteen colours, one for pixels inside the source and one for
 * those the mask flags as outside. The winners of both tallies and the outside total then settle
 * the working pixel's colour and its transparent flag.
 */
#include "frame/majority.hpp"

#include <array>

#include "error.hpp"
#include "parallel.hpp"

namespace vardello {
namespace {

constexpr std::size_t kRowChunk = 4;

// The colour with the highest count, the lowest colour on a tie, and that count.
std::pair<std::uint8_t, std::uint32_t> winner(const std::array<std::uint32_t, 16>& tally) {
    std::uint8_t best = 0;
    for (std::uint8_t c = 1; c < 16; ++c) {
        // Strictly greater, so an equal count later in the loop cannot displace a lower colour. An
        // empty tally gives colour 0 with count 0.
        if (tally[c] > tally[best]) best = c;
    }
    return {best, tally[best]};
}

} // namespace

MajorityPicture block_colour_votes(std::span<const std::uint8_t> fine, std::span<const std::uint8_t> outside,
                                   std::size_t w, std::size_t h, std::size_t block) {
    ensure(block > 0, "majority block size is zero");
    const std::size_t fw = w * block;
    ensure(fine.size() == fw * h * block, "fine picture size does not match the working size");
    ensure(outside.empty() || outside.size() == fine.size(), "outside mask size does not match the fine picture");
    MajorityPicture out{std::vector<std::uint8_t>(w * h, 0), std::vector<std::uint8_t>(w * h, 0)};
    // Each working pixel writes only its own elements of the two output vectors, so the chunks
    // need no locking.
    parallel::for_each_chunk(h, kRowChunk, [&](std::size_t begin, std::size_t end) {
        for (std::size_t y = begin; y < end; ++y) {
            for (std::size_t x = 0; x < w; ++x) {
                std::array<std::uint32_t, 16> inside_tally{};
                std::array<std::uint32_t, 16> outside_tally{};
                for (std::size_t fy = y * block; fy < (y + 1) * block; ++fy) {
                    for (std::size_t fx = x * block; fx < (x + 1) * block; ++fx) {
                        const std::size_t i = fy * fw + fx;
                        // The mask keeps the index inside the sixteen tallies whatever the byte
                        // holds.
                        const std::uint8_t colour = fine[i] & 15;
                        if (!outside.empty() && outside[i] != 0) {
                            ++outside_tally[colour];
                        } else {
                            ++inside_tally[colour];
                        }
                    }
                }
                const auto [inside_colour, inside_best] = winner(inside_tally);
                const auto [outside_colour, outside_best] = winner(outside_tally);
                (void)outside_best;
                std::uint32_t outside_total = 0;
                for (std::uint32_t n : outside_tally) outside_total += n;
                // All outside pixels together stand against the single best inside colour. In a 3
                // × 3 block with inside counts 3 and 2 and four outside pixels of mixed colours, 4
                // beats 3 and the pixel is transparent. At 2 against 2 in a 2 × 2 block, the lower
                // of the two winning colours decides.
                const bool transparent =
                    outside_total > inside_best ||
                    (outside_total == inside_best && outside_total != 0 && outside_colour < inside_colour);
                out.indexes[y * w + x] = transparent ? outside_colour : inside_colour;
                out.transparent[y * w + x] = transparent ? 1 : 0;
            }
        }
    });
    return out;
}

} // namespace vardello
