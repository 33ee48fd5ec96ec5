/*
 * Makes a raced mode's picture ready for its viewer and then builds that viewer.
 * raced_viewer_input brings the picture to screen width for its mode and returns it with a band
 * layout, a clock and the first write's delays, which are the values the build_raced_viewer
 * functions take. Those two differ in the clock they pass to build_raced, which turns the layout
 * into bands and line references, packs the pixels to match and hands the whole to
 * build_raced_viewer. The picture's width ties the steps together, because the delay is chosen
 * from it.
 */
#include "raced/program.hpp"

#include <algorithm>

#include "raced/mixed_bands.hpp"
#include "raced/screen_picture.hpp"
#include "settings/normalize.hpp"
#include "viewers/raced_viewer.hpp"

namespace vardello {
namespace {

// The layout and the data bytes are made by separate calls, so both must get the same picture,
// `layout` and `mhz48`. The strides and offsets taken from the first describe positions in the
// bytes written by the second.
Result<C64Program> build_raced(Clock clock, const IndexImage& picture, const Mixed& layout, std::uint64_t d1_ntsc,
                               std::uint64_t d1_pal) {
    // Checked before the layout is made, so that its errors come first.
    if (auto size = check_raced_picture_size(picture.w, picture.h); !size) return std::unexpected(size.error());
    const bool mhz48 = clock == Clock::mhz48;
    const MixedLayout mixed = mixed_band_layout(picture.h, layout, picture.w, mhz48);
    RacedPicture raced;
    raced.w = picture.w;
    raced.lines = picture.h;
    // One band is pushed for each chunk, in chunk order, because the line references below carry a
    // chunk number that has to work as an index into `bands`.
    for (const MixedChunk& chunk : mixed.chunks) {
        raced.bands.push_back(BandLayout{.hires = chunk.kind == kHiresBand,
                                         .block_w = chunk.block_w,
                                         .stride = chunk.padded_rows,
                                         .offset = chunk.offset});
    }
    for (const MixedLine& line : mixed.lines) raced.line_refs.push_back(LineRef{line.chunk, line.row});
    raced.data = write_mixed_data(picture, layout, mhz48);
    raced.chunky = layout.chunky;
    return build_raced_viewer(clock, raced, d1_ntsc, d1_pal);
}

// The picture must already be at screen width, since the delay is looked up from it. The width is
// read before the picture is moved into the result, and one delay serves both NTSC and PAL.
RacedViewerInput input_at(Clock clock, IndexImage picture, const Mixed& layout) {
    const std::uint64_t d1 = raced_first_write_delay(clock, picture.w);
    return {std::move(picture), layout, clock, d1, d1};
}

} // namespace

std::uint64_t raced_first_write_delay(Clock clock, std::size_t w) {
    if (clock == Clock::mhz48) return w == 384 ? 240 : 484;
    return w == 384 ? 436 : 744;
}

Result<C64Program> build_raced_viewer_64(const IndexImage& picture, const Mixed& layout, std::uint64_t d1_ntsc,
                                         std::uint64_t d1_pal) {
    return build_raced(Clock::mhz64, picture, layout, d1_ntsc, d1_pal);
}

Result<C64Program> build_raced_viewer_48(const IndexImage& picture, const Mixed& layout, std::uint64_t d1_ntsc,
                                         std::uint64_t d1_pal) {
    return build_raced(Clock::mhz48, picture, layout, d1_ntsc, d1_pal);
}

RacedViewerInput raced_viewer_input(const Settings& s, const IndexImage& picture) {
    switch (s.format) {
    case Mode::hires16: {
        ScreenWidthPicture screen = index_image_to_screen_width(picture);
        return input_at(Clock::mhz64, std::move(screen.picture), screen.lines);
    }
    case Mode::chunky160:
    case Mode::chunky80: {
        const bool wide = s.format == Mode::chunky160;
        // A picture 160 wide doubles to 320, and one 80 wide reaches 320 at a factor of 4. The
        // hires band from 0 to 0 is empty, which leaves the whole height chunky.
        return input_at(s.clock, index_image_scale(picture, wide ? 2 : 4, wide ? 1 : 4),
                        Mixed{.y0 = 0, .y1 = 0, .chunky = wide ? Chunky::c2x1 : Chunky::c4x4});
    }
    case Mode::mixed: {
        // The band is fitted to this picture's height on a copy of the settings' band before
        // anything uses it, because the block fill, the loop below and the returned layout must
        // agree on the same y0 and y1.
        Mixed band = s.mixed;
        normalize_mixed_band(band, picture.h);
        IndexImage shown = picture;
        mixed_fill_chunky_blocks(shown, band);
        if (s.clock == Clock::mhz48) {
            // The band shows Hires 240's pixels: of every 4 the last takes the third's colour.
            for (std::size_t y = band.y0; y < std::min<std::size_t>(band.y1, shown.h); ++y) {
                // Colours 5, 6, 7, 8 become 5, 6, 7, 7. Testing x + 3 against the width keeps the
                // last access inside the row and leaves an incomplete final group as it is.
                for (std::size_t x = 0; x + 3 < shown.w; x += 4) shown.at(x + 3, y) = shown.at(x + 2, y);
            }
        }
        return input_at(s.clock, std::move(shown), band);
    }
    case Mode::hires240: {
        ScreenWidthPicture screen = hires240_screen_picture(picture);
        return input_at(Clock::mhz48, std::move(screen.picture), screen.lines);
    }
    default: break;
    }
    internal_error("a raced program asked for a mode that isn't raced");
}

} // namespace vardello
