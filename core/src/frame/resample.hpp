#pragma once
// Separable two-pass resampling of float pictures through a window onto the source: the
// per-axis contribution lists, their kernels, and the working-picture resampler whose Lanczos
// result blends linear-light and gamma-space results to avoid dark halos without ringing.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "frame/window.hpp"
#include "image/image.hpp"
#include "image/picture_view.hpp"
#include "settings/settings.hpp"

namespace vardello {

// How one target index along one axis is made from source indexes start, start + 1, ...
struct Contribution {
    // Sum to 1 up to rounding (each weight counted for every pixel it stands for); empty when the
    // target centre lies outside the source, and then the target row or column is not written.
    std::vector<float> weights;
    std::uint64_t start = 0;
    // Positions among the pixels read (start, start + 1, ...) of those within one scale unit of
    // the target centre: the range the clean-up clamps to.
    std::uint64_t core_start = 0;
    std::uint64_t core_end = 0;
    // Source pixels each weight stands for, one after another (the last weight's run may be
    // shorter): 1 but for shrinks far beyond any real picture's, where every pixel read keeping a
    // weight of its own would make the contributions as large as the source. `pixels` counts the
    // pixels read when the run is longer.
    std::uint64_t run = 1;
    std::uint64_t pixels = 0;

    // The source pixels read, and the weight of the k-th.
    std::uint64_t size() const { return run == 1 ? weights.size() : pixels; }
    float weight(std::uint64_t k) const { return run == 1 ? weights[k] : weights[k / run]; }

    bool operator==(const Contribution&) const = default;
};

double lanczos3_kernel(double x);
double triangle_kernel(double x);
double box_kernel(double x);

// n contributions for a target axis of n indexes that shows the source range [s0, s1) of a source
// axis of `length` pixels. `kind` is lanczos, box, bilinear or nearest (lanczosclean counts as
// lanczos, majority as box).
std::vector<Contribution> resample_contributions(std::uint64_t length, std::size_t n, Filter kind,
                                                 double s0, double s1);

// Resamples `source` through `window` (columns over its width, rows over its height) to w × h. Pixels no source pixel reaches keep `fill`.
// With `linear` the averaging happens in linear light.
RgbImage resample_rgb(const PictureView& source, const FrameWindow& window, std::size_t w, std::size_t h,
                      Filter filter, Rgb fill, bool linear);

// resample_rgb's rows handed to `take` as they are made instead of kept: take(begin, end, rows)
// gets rows [begin, end) of the w × h picture, row after row (w × (end - begin) pixels). Calls
// for different rows come from many workers at once.
void resample_rgb_rows(const PictureView& source, const FrameWindow& window, std::size_t w, std::size_t h,
                       Filter filter, Rgb fill, bool linear,
                       const std::function<void(std::size_t, std::size_t, std::span<const Rgb>)>& take);

// resample_rgb_rows with the contributions given: `across` makes the columns, `down` the rows
// (across.size() × down.size() pixels); `clean` clamps each sum to the range of its core source
// pixels, as lanczosclean does. Equal contributions give equal pixels, bit for bit, wherever they
// stand, so a caller may pass only the distinct ones of a larger picture.
void resample_rgb_rows_by(const PictureView& source, const std::vector<Contribution>& across,
                          const std::vector<Contribution>& down, bool clean, Rgb fill, bool linear,
                          const std::function<void(std::size_t, std::size_t, std::span<const Rgb>)>& take);

// The working picture's resampler: linear light for every filter; lanczos keeps its linear-light
// result within the range of its gamma-space result and its clamped linear result.
RgbImage resample_picture(const PictureView& source, const FrameWindow& window, std::size_t w, std::size_t h,
                          Filter filter, Rgb fill);

} // namespace vardello
