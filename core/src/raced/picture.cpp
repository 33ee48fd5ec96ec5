/*
 * Gives solved pictures of the raced modes their common behaviour after the solve.
 * with_raced_picture attaches a RacedModePicture, which keeps the solved indexes and the settings
 * and chooses by mode how to tie, pack or build a program from a shown picture handed to it. Tying
 * comes before packing, because packing stores one pixel for each tied group and drops the rest.
 * The two text functions describe the same data layouts, so they must change along with data().
 */
#include "raced/picture.hpp"

#include <fmt/format.h>

#include "base/error.hpp"
#include "base/thousands.hpp"
#include "pipeline/painted_picture.hpp"
#include "raced/hires240.hpp"
#include "raced/mixed_bands.hpp"
#include "raced/program.hpp"
#include "settings/catalogue.hpp"

namespace vardello {

RacedModePicture::RacedModePicture(IndexImage indexes, const Settings& settings)
    : indexes_(std::move(indexes)), settings_(settings) {
    // Later switches can then treat their default branch as one of the remaining raced modes.
    ensure(mode_info(settings_.format).raced, "a raced picture of a mode that isn't raced");
}

// Must name the same modes as tie_edits and tie_pixels, which do nothing for the others.
bool RacedModePicture::ties_pixels() const { return settings_.format == Mode::mixed || settings_.format == Mode::hires240; }

void RacedModePicture::tie_edits(IndexImage& edits) const {
    if (settings_.format == Mode::mixed) {
        mixed_spread_block_edits(edits, settings_.mixed);
        // Runs on the hires band's rows only, while the spread above touches only chunky bands, so
        // neither step disturbs the other. At 64 MHz the hires band's pixels are independent and
        // need no tie.
        if (settings_.clock == Clock::mhz48) hires240_tie_edits(edits, settings_.mixed.y0, settings_.mixed.y1);
    } else if (settings_.format == Mode::hires240) {
        hires240_tie_edits(edits, 0, indexes_.h);
    }
}

// Unlike tie_edits, which looks for an edited pixel, this copies from a fixed place: a block's
// top-left pixel or a group's third.
void RacedModePicture::tie_pixels(IndexImage& picture) const {
    if (settings_.format == Mode::mixed) {
        mixed_fill_chunky_blocks(picture, settings_.mixed);
        if (settings_.clock == Clock::mhz48) hires240_tie_pixels(picture, settings_.mixed.y0, settings_.mixed.y1);
    } else if (settings_.format == Mode::hires240) {
        hires240_tie_pixels(picture, 0, indexes_.h);
    }
}

RenderedPicture RacedModePicture::render(const IndexImage& shown) const { return RenderedPicture{shown, {}, nullptr}; }

Result<std::vector<std::uint8_t>> RacedModePicture::data(const IndexImage& shown) const {
    switch (settings_.format) {
    case Mode::hires16: return pack_pixel_pairs(shown);
    case Mode::mixed: return write_mixed_data(shown, settings_.mixed, settings_.clock == Clock::mhz48);
    // Squeezes to three columns in four before pairing, so 320 x 200 pixels become 240 x 200 and
    // take 24,000 bytes.
    case Mode::hires240: return pack_pixel_pairs(pack_hires240(shown));
    // The chunky modes, at a byte a pixel.
    default: return index_image_columns(shown);
    }
}

Result<C64Program> RacedModePicture::program(const IndexImage& shown) const {
    // A picture of another size is turned away here, as an error for the caller, before viewer
    // input is made from it.
    if (auto size = check_painted_size(indexes_, shown); !size) return std::unexpected(size.error());
    const RacedViewerInput input = raced_viewer_input(settings_, shown);
    // The clock comes from the prepared input, together with the layout and delays passed beside
    // it.
    return input.clock == Clock::mhz48 ? build_raced_viewer_48(input.picture, input.layout, input.d1_ntsc, input.d1_pal)
                                       : build_raced_viewer_64(input.picture, input.layout, input.d1_ntsc, input.d1_pal);
}

SolvedPicture with_raced_picture(const Settings& settings, SolvedPicture solved) {
    // The indexes are copied, not moved, because the solved picture keeps its own for the caller.
    // This also replaces the null picture pointer the solvers pass in.
    solved.picture = std::make_shared<const RacedModePicture>(solved.indexes, settings);
    return solved;
}

std::string raced_data_description(const Settings& s) {
    const bool mhz48 = s.clock == Clock::mhz48;
    switch (s.format) {
    case Mode::mixed:
        return fmt::format("The {}-line picture's hires band (lines {}-{}{}) and chunky parts as the {} MHz raced "
                           "viewer reads them. The file name records the band, so Vardello can open it again.",
                           s.h, s.mixed.y0, s.mixed.y1, mhz48 ? ", Hires 240's pixels" : "", mhz48 ? 48 : 64);
    case Mode::chunky160:
    case Mode::chunky80:
        return fmt::format("{} \u00d7 {} pixels, a byte each, column by column ({} bytes), for the chunky viewer.", s.w,
                           s.h, format_thousands(s.w * s.h));
    case Mode::hires240: {
        // The same sum as hires240_squeezed_width, repeated here for the text, so the two must
        // stay equal.
        const std::uint64_t w2 = s.w - s.w / 4;
        // Two columns share a byte and an odd last one takes a whole byte: 320 x 200 gives 240
        // columns, 120 bytes a line and 24,000 in all.
        return fmt::format("Its {} \u00d7 {} pixels (1, 1, 2 hires pixels wide), two a byte (the left one in the low "
                           "4 bits), column pairs top to bottom: {} bytes, what the 48 MHz Hires 240 viewer reads. The "
                           "file name records the size.",
                           w2, s.h, format_thousands(s.h * ((w2 + 1) / 2)));
    }
    // Here the default is hires16, whereas in raced_data_comment it is the chunky modes, so a new
    // mode needs its own case in both.
    default:
        return fmt::format("{} \u00d7 {} pixels, two a byte (the left one in the low 4 bits), column pairs top to "
                           "bottom: {} bytes, what the hires-16 viewer reads. The file name records the size.",
                           s.w, s.h, format_thousands(s.h * ((s.w + 1) / 2)));
    }
}

// Written with a plain x where raced_data_description uses the multiplication sign, and without
// byte counts.
std::string raced_data_comment(const Settings& s) {
    switch (s.format) {
    case Mode::hires16:
        return fmt::format("{} x {} pixels, two a byte (the left one in the low nybble), column pairs top to bottom: the "
                           "raced hires-16 viewer's data",
                           s.w, s.h);
    case Mode::mixed: return "the mixed picture's chunks as the raced viewer reads them";
    case Mode::hires240:
        return fmt::format("{} x {} pixels (1, 1, 2 hires pixels wide in turn), two a byte (the left one in the low "
                           "nybble), column pairs top to bottom: the 48 MHz Hires 240 viewer's data",
                           s.w - s.w / 4, s.h);
    default:
        return fmt::format("{} x {} pixels, a byte each, column by column: the raced chunky viewer's data", s.w, s.h);
    }
}

} // namespace vardello
