#pragma once
// Keeping a free placement meaningful when the settings or the source change, following a new
// framing cell by cell, and reporting where the source lies on the screen area.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "settings/settings.hpp"

namespace vardello {

// A placement (left, top, right, bottom) over the screen area: x over S = w + band, y over h.
using PlaceRect = std::array<double, 4>;

struct FramingBox {
    // The placement in force, and the ones plain fill and plain fit would give.
    PlaceRect place{};
    PlaceRect fill{};
    PlaceRect fit{};
    std::uint64_t screen_w = 0;
    std::uint64_t screen_h = 0;
    std::uint64_t band = 0;

    bool operator==(const FramingBox&) const = default;
};

// Where the source lies on the screen area now, and where fill and fit (zoom 1, centred, same
// rotation and aspect) would put it. Expects normalised settings.
FramingBox framing_box(const Settings& settings, std::uint64_t source_w, std::uint64_t source_h);

// A placement adapted to a source of another shape: top, bottom and centre stay, the width
// follows the new source box's aspect.
PlaceRect rotate_rect_in_frame(const PlaceRect& rect, std::uint64_t old_w, std::uint64_t old_h, std::uint64_t new_w,
                               std::uint64_t new_h, double rotate);

// The new placement that keeps the placed source's size on the display when the mode, working
// size, aspect or rotation changes; nothing when the new settings stand as they are (no
// placement on either side, the user moved it, or nothing physical changed).
std::optional<PlaceRect> remap_frame_place(const Settings& old_settings, const Settings& new_settings,
                                           std::uint64_t source_w, std::uint64_t source_h);

// One axis of a change of framing: the new window [a0, a1) in n cells over the old window
// [b0, b1) in m cells, old cell indexes limited to `limit` (the caller passes m).
struct SpanAxis {
    double a0 = 0.0;
    double a1 = 0.0;
    std::uint64_t n = 0;
    double b0 = 0.0;
    double b1 = 0.0;
    std::uint64_t m = 0;
    std::uint64_t limit = 0;
};

// Old cells [first, end)
using CellSpan = std::pair<std::uint64_t, std::uint64_t>;

// For each new cell index in [begin, end), the old cells it takes its value from; empty when
// the new cell lies wholly outside them.
std::vector<CellSpan> frame_column_spans(const SpanAxis& axis, std::uint64_t begin, std::uint64_t end);

} // namespace vardello
