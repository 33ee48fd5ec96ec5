#pragma once
// The source picture made ready for framing: composited over the matte, reduced by a power of
// two when the frame shows it much smaller than it is, then mirrored and turned. The document
// keeps one and rebuilds it only when the settings no longer fit it; a rebuild reuses every
// reduced or turned picture of the old one that still fits, so a zoom that keeps the factor,
// or returns to a factor used before, does no new reduction. A reduction much larger than the
// part the frame reads (a wide panorama filling the frame with a tenth of its columns) is held
// only around that part; any other pixel is reduced when it is read, so the pictures are the same
// and the memory is the frame's, not the source's.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "frame/window.hpp"
#include "image/image.hpp"
#include "image/picture_view.hpp"
#include "settings/normalize.hpp"
#include "settings/settings.hpp"
#include "source/source.hpp"

namespace vardello {

using SharedRgbImage = std::shared_ptr<const RgbImage>;
using MatteColour = std::array<std::uint8_t, 3>;

// The reduced pixels [x0, x1) x [y0, y1) of a picture's own (unturned) pixels.
struct PixelBox {
    std::size_t x0 = 0;
    std::size_t y0 = 0;
    std::size_t x1 = 0;
    std::size_t y1 = 0;

    bool holds(const PixelBox& other) const {
        return x0 <= other.x0 && y0 <= other.y0 && other.x1 <= x1 && other.y1 <= y1;
    }
    bool operator==(const PixelBox&) const = default;
};

// The source over the matte, reduced by `factor`. Its alpha isn't kept: the block means are read
// from the decoded source (PictureView::alpha_of) when asked for.
struct ReducedSource {
    // All of the reduced source, or when `rows` is set the part at `held` alone.
    SharedRgbImage picture;
    std::size_t factor = 1;
    MatteColour matte{};
    // Held in part: the part's place, the whole reduced size, and the rows of the whole, the held
    // part's copied and every other reduced from the source as it is read.
    PixelBox held;
    std::size_t w = 0;
    std::size_t h = 0;
    std::shared_ptr<const PictureRows> rows;
};

// A reduced source turned by an angle that isn't a right one, with the key it was made for.
struct OrientedSource {
    std::size_t reduced_w = 0;
    std::size_t reduced_h = 0;
    SharedRgbImage alpha;
    SharedRgbImage picture;
    double rotate = 0.0;
    std::size_t factor = 1;
    MatteColour matte{};
    bool flip_h = false;
    bool flip_v = false;
    bool ecm = false;
};

// Mirrors and right-angle turns only move pixels: the views read them in place, so only a turn by
// any other angle makes a picture of its own.
struct PreparedSource {
    // The reduced source over the matte; turned by an angle that isn't a right one, the mirrored
    // and turned picture itself (the turned bounding box). Null when `whole` stands for it.
    SharedRgbImage picture;
    // Turned by an angle that isn't a right one and translucent: the alpha as grey triples, 0 where
    // the turn uncovers the frame.
    SharedRgbImage alpha;
    // Instead of the picture: the decoded source itself, when the prepared picture is all of it at
    // full size (mirrored or turned by right angles). Read through prepared_picture_view, it is
    // composited a row at a time rather than held at twelve bytes a pixel.
    std::shared_ptr<const DecodedPicture> whole;
    // The decoded source whose alpha prepared_alpha_view reads (block means at the reduction
    // factor), when it is translucent and `alpha` isn't held.
    std::shared_ptr<const DecodedPicture> alpha_source;
    // Instead of the picture: the reduced source held in part, read through its rows.
    std::shared_ptr<const ReducedSource> part;
    std::size_t reduced_w = 0;
    std::size_t reduced_h = 0;
    // The whole source at full resolution after turning.
    std::size_t oriented_w = 0;
    std::size_t oriented_h = 0;
    std::size_t source_w = 0;
    std::size_t source_h = 0;
    // The key: the normalised rotation (not reduced modulo 360), flips, whether the mode reads
    // its source's letter shape (the charset logo, whose turned corners are black), matte and
    // reduction factor.
    double rotate = 0.0;
    bool flip_h = false;
    bool flip_v = false;
    bool ecm = false;
    MatteColour matte{};
    std::size_t factor = 1;
    // Caches, in the order their entries were made.
    std::vector<std::shared_ptr<const ReducedSource>> reduced;
    std::vector<OrientedSource> oriented;
};

// Builds the prepared source for the settings, reusing the caches of `previous`. The
// first form copies the source when the prepared source reads from it (kept whole, or its alpha);
// the second shares it.
PreparedSource prepare_source(const DecodedPicture& source, const NormalizedSettings& settings,
                              std::optional<PreparedSource> previous);
PreparedSource prepare_source(const std::shared_ptr<const DecodedPicture>& source, const NormalizedSettings& settings,
                              std::optional<PreparedSource> previous);

// The prepared picture and its alpha as the solvers read them, mirrored and turned (the alpha view
// is empty for an opaque source); they borrow from `prepared`.
PictureView prepared_picture_view(const PreparedSource& prepared);
PictureView prepared_alpha_view(const PreparedSource& prepared);

// True when prepare_source would make the same picture for these settings.
bool prepared_source_is_current(const PreparedSource& prepared, const NormalizedSettings& settings);

// The picture mirrored by the settings' flips and turned by their rotation, `background` where
// the turn uncovers; the same handle when there is nothing to do.
SharedRgbImage oriented_picture(const SharedRgbImage& picture, const NormalizedSettings& settings, Rgb background);

// The frame window of normalised settings in the prepared picture's coordinates.
FrameWindow prepared_frame_window(const PreparedSource& prepared, const NormalizedSettings& settings);

// A window in the prepared picture's coordinates mapped back to those of the whole turned
// source (the inverse of prepared_frame_window's mapping).
FrameWindow source_frame_window(const PreparedSource& prepared, const FrameWindow& window);

// The reduction of a source by `factor` in linear light (blocks at the right and bottom edges
// may be smaller), pixels that are not opaque composited over the matte first.
ReducedSource reduce_source(const DecodedPicture& source, std::size_t factor, const MatteColour& matte);

// The same reduction held only at `held` (within the reduced size): those pixels are made now,
// every other one, alike, when it is read (the source is kept for it).
ReducedSource reduce_source_part(const std::shared_ptr<const DecodedPicture>& source, std::size_t factor,
                                 const MatteColour& matte, const PixelBox& held);

// How many reduced pixels of parts were made as they were read, outside what was held: the
// check that the held parts hold what conversions read.
std::uint64_t reduced_pixels_made_when_read();

// A further reduction of a cached entry by `ratio`, each cached pixel weighted by the number of
// source pixels it stands for; matches reduce_source of the product up to float rounding.
ReducedSource reduce_reduced(const ReducedSource& entry, std::size_t ratio, std::size_t source_w,
                             std::size_t source_h);

} // namespace vardello
