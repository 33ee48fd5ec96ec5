/*
 * Maps layers between working sizes in two steps: first a span of old columns or rows is worked
 * out for each new one, then the layer is sampled through those spans. The spans follow the
 * source's framing when the physical size changed but the turn and flips did not, and otherwise
 * plain pixel factors. An empty span means that nothing old lies there, and the fill value is
 * used.
 */
#include "document/rescale.hpp"

#include <algorithm>
#include <bit>

#include "base/error.hpp"
#include "frame/geometry.hpp"
#include "frame/placement.hpp"
#include "settings/catalogue.hpp"

namespace vardello {
namespace {

// Physical spans: new index i of factor nf covers old indexes of factor of from i × nf / of.
std::vector<Span> physical_spans(std::uint64_t count, std::uint64_t nf, std::uint64_t of, std::uint64_t old_count) {
    // Going from factor 1 to 2, new index 3 covers old 6 to 8. Going from 2 to 1, new indexes 2
    // and 3 both cover old 1 to 2. Past the old end both bounds clamp to old_count, which leaves
    // the span empty.
    std::vector<Span> spans(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t g = i * nf / of;
        const std::uint64_t ceil_end = ((i + 1) * nf + of - 1) / of;
        spans[i] = {std::min(g, old_count), std::min(old_count, std::max(g + 1, ceil_end))};
    }
    return spans;
}

// Framed spans: new index i shows source position n0 + i × (n1 - n0) / count, which the old
// picture shows at its index p(i); positions are clamped to the old picture before they become
// indexes.
std::vector<Span> framed_spans(std::uint64_t count, double n0, double n1, double o0, double o1,
                               std::uint64_t old_count) {
    return frame_column_spans(SpanAxis{n0, n1, count, o0, o1, old_count, old_count}, 0, count);
}

} // namespace

RescaleSpans rescale_spans(const NormalizedSettings& old_settings, const NormalizedSettings& new_settings,
                           std::optional<std::pair<std::uint64_t, std::uint64_t>> source) {
    const Settings& o = old_settings.get();
    const Settings& n = new_settings.get();
    const ModeInfo& om = mode_info(o.format);
    const ModeInfo& nm = mode_info(n.format);
    // Compares physical sizes, not pixel counts: 160 pixels of factor 2 and 320 of factor 1 are
    // both 320 wide, so a switch between them is no physical change and takes the plain path
    // below.
    const bool physical_change = o.w * om.px[0] != n.w * nm.px[0] || o.h * om.px[1] != n.h * nm.px[1];
    // The angle is compared by its bits, so any difference in representation, even 0.0 against
    // -0.0, counts as another turn.
    const bool same_turn = std::bit_cast<std::uint64_t>(o.frame.rotate) == std::bit_cast<std::uint64_t>(n.frame.rotate) &&
                           o.frame.flip_h == n.frame.flip_h && o.frame.flip_v == n.frame.flip_v;
    RescaleSpans spans;
    if (same_turn && physical_change && source) {
        // Each window is computed with its own mode's pixel factors and band, which puts old and
        // new positions on the same source axes.
        const FrameWindow go =
            frame_geometry(source->first, source->second, o.w, o.h, om.px[0], om.px[1], om.band, o.frame);
        const FrameWindow gn =
            frame_geometry(source->first, source->second, n.w, n.h, nm.px[0], nm.px[1], nm.band, n.frame);
        spans.columns = framed_spans(n.w, gn.x0, gn.x1, go.x0, go.x1, o.w);
        spans.rows = framed_spans(n.h, gn.y0, gn.y1, go.y0, go.y1, o.h);
        spans.framed = true;
        return spans;
    }
    spans.columns = physical_spans(n.w, nm.px[0], om.px[0], o.w);
    spans.rows = physical_spans(n.h, nm.px[1], om.px[1], o.h);
    return spans;
}

std::vector<std::uint8_t> rescale_layer(std::span<const std::uint8_t> layer, std::uint64_t width,
                                        const RescaleSpans& spans, std::uint64_t new_w, std::uint64_t new_h,
                                        std::uint8_t fill) {
    // The spans are indexed by new column and row below, so their counts must match the new size
    // exactly.
    ensure(spans.columns.size() == new_w && spans.rows.size() == new_h, "spans made for another size");
    std::vector<std::uint8_t> out(new_w * new_h, fill);
    for (std::uint64_t y = 0; y < new_h; ++y) {
        const Span row = spans.rows[y];
        if (row.first >= row.second) continue;
        for (std::uint64_t x = 0; x < new_w; ++x) {
            const Span column = spans.columns[x];
            if (column.first >= column.second) continue;
            // Samples one pixel and never blends, since the bytes are indexes or flags. With a
            // width of 160, row span {3, 4} and column span {10, 12} read byte 3 × 160 + 10 = 490.
            const std::uint64_t at = row.first * width + column.first;
            ensure(column.first < width && at < layer.size(), "span outside the old layer");
            out[y * new_w + x] = layer[at];
        }
    }
    return out;
}

IndexImage fit_imported_layer(const IndexImage& picture, const NormalizedSettings& imported,
                              const NormalizedSettings& current) {
    IndexImage out(current->w, current->h, 255);
    const bool edited = std::any_of(picture.pixels.begin(), picture.pixels.end(), [](std::uint8_t v) { return v != 255; });
    // A picture of nothing but 255 gives an empty layer at the current size, without working out
    // spans.
    if (!edited) return out;
    // No source size is passed, so the plain path with the top-left corner fixed is used.
    const RescaleSpans spans = rescale_spans(imported, current, std::nullopt);
    // The spans follow the imported settings' size; a picture of another size is read only
    // where it reaches.
    RescaleSpans clipped = spans;
    // Keeps the bounds check in rescale_layer from failing: with a picture 160 wide, the span
    // {200, 201} becomes {160, 160}, which is empty and takes the fill.
    for (Span& s : clipped.columns) s = {std::min<std::uint64_t>(s.first, picture.w), std::min<std::uint64_t>(s.second, picture.w)};
    for (Span& s : clipped.rows) s = {std::min<std::uint64_t>(s.first, picture.h), std::min<std::uint64_t>(s.second, picture.h)};
    out.pixels = rescale_layer(picture.pixels, picture.w, clipped, current->w, current->h, 255);
    return out;
}

} // namespace vardello
