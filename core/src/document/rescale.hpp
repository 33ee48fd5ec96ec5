#pragma once
// Carrying the one-byte-a-pixel layers (hand edits, selections, an opened file's picture) from
// one working geometry to another: along the source's framing when only the physical size
// changes, else with the top-left corner fixed and each working pixel keeping its physical size.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "image/image.hpp"
#include "settings/normalize.hpp"
#include "settings/settings.hpp"

namespace vardello {

// A half-open range of old columns or rows; start == end covers none.
using Span = std::pair<std::uint64_t, std::uint64_t>;

struct RescaleSpans {
    // One per new column and one per new row.
    std::vector<Span> columns;
    std::vector<Span> rows;
    // Derived from the source's framing.
    bool framed = false;
};

// `source` is the source picture's width and height, when the document has one. The spans read
// both working geometries, which normalisation fits to their modes.
RescaleSpans rescale_spans(const NormalizedSettings& old_settings, const NormalizedSettings& new_settings,
                           std::optional<std::pair<std::uint64_t, std::uint64_t>> source);

// The layer (bytes of width `width`) at new_w × new_h: each new pixel whose spans both cover
// something takes the old pixel at their top-left, the others the fill.
std::vector<std::uint8_t> rescale_layer(std::span<const std::uint8_t> layer, std::uint64_t width,
                                        const RescaleSpans& spans, std::uint64_t new_w, std::uint64_t new_h,
                                        std::uint8_t fill);

// An opened file's picture, read under `imported`, at the working size of `current`.
IndexImage fit_imported_layer(const IndexImage& picture, const NormalizedSettings& imported,
                              const NormalizedSettings& current);

} // namespace vardello
