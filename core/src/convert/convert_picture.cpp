/*
 * Turns settings and an optional prepared source into one finished Conversion. Both cases, source
 * or blank, fill the same locals, so the solver sees one kind of SolveContext and needs no branch
 * of its own. The context borrows those locals, and the solver's result is checked and then moved
 * out field by field.
 */
#include "convert/convert_picture.hpp"

#include "colour/palette.hpp"
#include "convert/mode_solvers.hpp"
#include "frame/geometry.hpp"
#include "settings/catalogue.hpp"
#include "settings/normalize.hpp"

namespace vardello {
namespace {

// Bit c stands for colour c: allowing only colours 0 and 6 gives 0x0041. An empty choice becomes
// all 16, so a solver is never left without a colour.
std::uint16_t allowed_mask(const Settings& s) {
    std::uint16_t mask = 0;
    for (std::size_t c = 0; c < 16; ++c) {
        if (s.allowed[c]) mask = static_cast<std::uint16_t>(mask | (1u << c));
    }
    return mask == 0 ? std::uint16_t{0xFFFF} : mask;
}

} // namespace

Result<Conversion> convert_picture(const NormalizedSettings& settings, const PreparedSource* prepared) {
    const Settings& s = settings.get();
    const ModeInfo& info = mode_info(s.format);
    const Rgb16 palette = conversion_palette(s);

    // Without a source: a blank in the matte colour, one mode pixel a pixel of the mode's shape.
    RgbImage blank;
    PictureView picture;
    PictureView alpha;
    std::size_t reduced_w = 0;
    std::size_t reduced_h = 0;
    FrameWindow frame;
    std::array<std::size_t, 2> source_size{};
    if (prepared) {
        picture = prepared_picture_view(*prepared);
        alpha = prepared_alpha_view(*prepared);
        reduced_w = prepared->reduced_w;
        reduced_h = prepared->reduced_h;
        frame = prepared_frame_window(*prepared, settings);
        source_size = {prepared->oriented_w, prepared->oriented_h};
    } else {
        // A mode whose pixels are 4 rows high, at s.h = 50, gets a blank 200 rows high.
        const std::size_t bw = s.w * info.px[0];
        const std::size_t bh = s.h * info.px[1];
        blank = RgbImage(bw, bh, settings.matte_rgb());
        picture = blank;
        reduced_w = bw;
        reduced_h = bh;
        frame = frame_geometry(bw, bh, s.w, s.h, info.px[0], info.px[1], info.band, s.frame);
        source_size = {bw, bh};
    }
    const SolveContext context{settings, picture, palette, alpha, reduced_w, reduced_h,
                               frame,    palette_to_lab(palette), allowed_mask(s)};

    Result<SolvedPicture> solved = mode_solver(s.format)(context);
    // A solver's error goes back unchanged; the checks below are for broken contracts, not for
    // failed conversions.
    if (!solved) return std::unexpected(std::move(solved.error()));
    ensure(solved->indexes.w == s.w && solved->indexes.h == s.h, "a solver's picture is not at the working size");
    ensure(solved->picture != nullptr, "a solver gave no picture object");

    Conversion out;
    out.settings = s;
    out.indexes = std::move(solved->indexes);
    out.target = std::move(solved->target);
    out.edges = std::move(solved->edges);
    out.palette = palette;
    out.frame = frame;
    out.source_size = source_size;
    out.picture = std::move(solved->picture);
    out.background = solved->background;
    // The solver needed the frame in the prepared picture's coordinates, so it is translated only
    // now. A blank is its own source and its frame already fits.
    if (prepared) out.frame = source_frame_window(*prepared, out.frame);
    return out;
}

} // namespace vardello
