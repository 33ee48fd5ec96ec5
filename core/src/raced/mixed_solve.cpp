/*
 * Converts each band of a mixed picture on its own and copies the results into one full-size
 * picture. Each band gets a context that differs from the caller's only in its frame window,
 * narrowed to the band's lines. Chunky bands and the 64 MHz hires band go through solve_blocks
 * with one pixel a block, the 48 MHz hires band through solve_hires240. The copy loop then spreads
 * each solved pixel over its block, so the chunky block rule holds in the result.
 */
#include "raced/mixed_solve.hpp"

#include <algorithm>

#include "pipeline/working_picture.hpp"
#include "raced/hires240.hpp"
#include "raced/mixed_bands.hpp"
#include "raced/picture.hpp"

namespace vardello {
namespace {

// One band at one pixel a block: cols × rows indexes, working colours and edge mask.
struct BandResult {
    // The three buffers are row-major with the same cols as stride, which the copy loop depends
    // on.
    std::vector<std::uint8_t> indexes;
    std::vector<Rgb> picture;
    std::optional<std::vector<std::uint8_t>> edges;
};

// The steps give the block's size in hires pixels, so the dither knows the pixel shape although it
// works on the small cols x rows picture.
BandResult solve_blocks(const SolveContext& band, std::size_t cols, std::size_t rows, std::size_t step_x,
                        std::size_t step_y) {
    const Settings& s = band.settings.get();
    if (s.frame.filter == Filter::majority) {
        MajorityPicture majority = prepare_working_picture_majority(band, cols, rows);
        // Needs the indexes before the next line moves them away.
        RgbImage picture = palette_picture(majority.indexes, cols, rows, band.palette);
        return BandResult{std::move(majority.indexes), std::move(picture.pixels), std::nullopt};
    }
    WorkingWithEdges working = working_picture_with_edges(band, cols, rows);
    std::vector<std::uint8_t> indexes =
        dither_in_cell_sets(working.picture, cols, rows, band.palette_lab, s.dither, band.allowed,
                            {step_x, step_y}, working.edges, std::nullopt);
    return BandResult{std::move(indexes), std::move(working.picture.pixels), std::move(working.edges)};
}

} // namespace

Result<SolvedPicture> solve_mixed_mode(const SolveContext& context) {
    const Settings& s = context.settings.get();
    const std::size_t W = s.w;
    const std::size_t H = s.h;
    const bool mhz48 = s.clock == Clock::mhz48;
    SolvedPicture out{IndexImage(W, H), RgbImage(W, H), std::nullopt, std::nullopt, nullptr};
    // Zeroed for the whole picture, so a band that returns no mask, as under the majority filter,
    // counts as having no edges.
    if (s.edges.protect > 0.0f) out.edges = std::vector<std::uint8_t>(W * H, 0);
    const FrameWindow& window = context.frame;
    // Height of one picture line in the units of the frame window.
    const double d = (window.y1 - window.y0) / static_cast<double>(H);
    for (const MixedBand& band : plan_mixed_bands(H, s.mixed)) {
        const std::size_t rows = (band.lines + band.block_h - 1) / band.block_h;
        const std::size_t cols = W / band.block_w;
        // With no columns, the clamp cols - 1 below would wrap around.
        if (rows == 0 || cols == 0) continue;
        const FrameWindow band_window{window.x0, window.y0 + static_cast<double>(band.first) * d, window.x1,
                                      window.y0 + static_cast<double>(band.first + rows * band.block_h) * d};
        const SolveContext band_context{context.settings, context.picture, context.palette,  context.alpha,
                                        context.reduced_w, context.reduced_h, band_window, context.palette_lab,
                                        context.allowed};
        BandResult result;
        if (band.kind == kHiresBand && mhz48) {
            // Comes back at full width, which matches cols = W because the hires band's blocks are
            // 1 wide.
            SolvedBand solved = solve_hires240(band_context, W, rows);
            result = BandResult{std::move(solved.indexes), std::move(solved.target), std::move(solved.edges)};
        } else {
            result = solve_blocks(band_context, cols, rows, band.block_w, band.block_h);
        }
        for (std::size_t y = 0; y < band.lines; ++y) {
            const std::size_t row = y / band.block_h;
            for (std::size_t x = 0; x < W; ++x) {
                // A width that isn't a multiple of the block repeats the last column: with W = 10
                // and 4-wide blocks, cols is 2, and x = 8 and 9 take column 1.
                const std::size_t col = std::min(x / band.block_w, cols - 1);
                const std::size_t from = row * cols + col;
                const std::size_t to = (band.first + y) * W + x;
                out.indexes.pixels[to] = result.indexes[from];
                out.target.pixels[to] = result.picture[from];
                if (out.edges && result.edges) (*out.edges)[to] = (*result.edges)[from];
            }
        }
    }
    return with_raced_picture(s, std::move(out));
}

} // namespace vardello
