#pragma once
// The incremental form of the perceptual metric for code that tries many small changes (one cell
// of pixels recoloured at a time). The model keeps the current picture's filtered opponent planes
// and each pixel's distance to the filtered source. Because the filter is linear, a change of the
// filtered planes is the filter applied to the change of the unfiltered channel, so a trial only
// touches the cell grown by the kernel radius, with the same kernels and border weights as the
// full blur; an incremental result equals a full recomputation up to float rounding.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "colour/lab.hpp"
#include "colour/metric.hpp"
#include "colour/palette.hpp"
#include "image/image.hpp"

namespace vardello {

// One Gaussian of an opponent channel's band, with its border weights for the model's size.
struct MetricComponent {
    std::vector<float> kernel_x;
    std::vector<float> kernel_x_reversed;  // kernel_x back to front, for spreading a pixel
    std::vector<float> kernel_y;
    std::vector<float> norm_x;  // width entries
    std::vector<float> norm_y;  // height entries
    float weight = 0.0f;
};

// A floor of how a pixel's distance changes when a delta d is added to its filtered opponent
// values, from the first-order change: while each channel X, Y, Z (white-relative, as the Lab
// transfer takes them) moves by at most its `span`, the distance changes by at least
// gradient . d (per opponent channel) less, for each channel c moving by at most m_c,
// curvature_c * m_c^2 and small terms for rounding. Beyond a span no floor but the transfer's
// steepest slope holds.
struct TransferBounds {
    std::array<std::vector<float>, 3> gradient;
    std::array<std::vector<float>, 3> span;
    std::array<std::vector<float>, 3> curvature;
};

struct MetricModel {
    std::array<std::array<MetricComponent, 2>, 3> bands;  // per opponent channel
    std::array<std::vector<float>, 3> planes;             // current picture, filtered, before Lab
    std::vector<Lab> source_lab;                          // metric_bands of the source
    std::vector<float> pixel_error;                       // current distance per pixel; read directly
    TransferBounds transfer;                              // for the current planes
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t radius_x = 0;  // the largest kernel half length over the six components
    std::size_t radius_y = 0;
    std::array<Opponent, 16> palette_opponent{};
    std::array<float, 9> inverse{};
};

// The effect of recolouring one cell, valid only against the state it was computed from.
struct CellChange {
    std::array<std::vector<float>, 3> delta;  // per channel, rect_w x rect_h, row order
    std::size_t x0 = 0;
    std::size_t y0 = 0;
    std::size_t rect_w = 0;
    std::size_t rect_h = 0;
    float total = 0.0f;  // change of the sum of pixel_error on commit (negative is better)
};

MetricModel build_metric_model(const RgbImage& source, const IndexImage& indexes, const Rgb16& palette,
                               std::uint32_t scale_x, std::uint32_t scale_y);

// Makes `indexes` the model's current picture (planes and every pixel_error recomputed).
void metric_model_error(MetricModel& model, const IndexImage& indexes);

// The mean of pixel_error (summed in pixel order in double precision).
float metric_model_mean(const MetricModel& model);

// The distance pixel `pixel` would have if delta were added to its filtered opponent values.
float metric_lab_with_delta(const MetricModel& model, std::size_t pixel, const std::array<float, 3>& delta);

// The change of recolouring the cell_w x cell_h cell at (x, y) (inside the picture) from `old_colours`
// to `new_colours` (row order); none when both are equal. Reads the model only: safe on many
// threads at once.
std::optional<CellChange> metric_cell_change_delta(const MetricModel& model, std::size_t x, std::size_t y,
                                                   std::size_t cell_w, std::size_t cell_h,
                                                   std::span<const std::uint8_t> old_colours,
                                                   std::span<const std::uint8_t> new_colours);

// metric_cell_change_delta for callers that keep a change only when its total is below `limit`:
// none when the colours are equal or when the total cannot be below `limit`, which is often
// known before the far pixels' distances are worked out (each change is bounded below by its
// first-order change, see TransferBounds, or by how far the change can move its Lab colour);
// otherwise the same change as metric_cell_change_delta, total included.
std::optional<CellChange> metric_cell_change_below(const MetricModel& model, std::size_t x, std::size_t y,
                                                   std::size_t cell_w, std::size_t cell_h,
                                                   std::span<const std::uint8_t> old_colours,
                                                   std::span<const std::uint8_t> new_colours, float limit);

// Applies a change computed against the model's present state.
void metric_commit_cell_change(MetricModel& model, const CellChange& change);

} // namespace vardello
