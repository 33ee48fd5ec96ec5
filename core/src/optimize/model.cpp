#include "optimize/model.hpp"

#include <algorithm>

#include "base/error.hpp"
#include "base/parallel.hpp"

namespace vardello {

namespace {

float channel_of(const Opponent& o, std::size_t k) {
    return k == 0 ? o.o1 : k == 1 ? o.o2 : o.o3;
}

MetricComponent make_component(float weight, float sigma, std::uint32_t scale_x, std::uint32_t scale_y,
                               std::size_t width, std::size_t height) {
    MetricComponent c;
    c.kernel_x = gaussian_kernel(sigma, static_cast<float>(scale_x));
    c.kernel_y = gaussian_kernel(sigma, static_cast<float>(scale_y));
    c.norm_x = border_weights(c.kernel_x, width);
    c.norm_y = border_weights(c.kernel_y, height);
    c.weight = weight;
    return c;
}

} // namespace

MetricModel build_metric_model(const RgbImage& source, const IndexImage& indexes, const Rgb16& palette,
                               std::uint32_t scale_x, std::uint32_t scale_y) {
    ensure(source.pixels.size() == source.w * source.h, "metric model: source size does not match");
    MetricModel model;
    model.width = source.w;
    model.height = source.h;
    for (std::size_t k = 0; k < 3; ++k) {
        const MetricBand& band = METRIC_BANDS[k];
        model.bands[k][0] = make_component(band.weight1, band.sigma1, scale_x, scale_y, model.width, model.height);
        model.bands[k][1] = make_component(band.weight2, band.sigma2, scale_x, scale_y, model.width, model.height);
        for (const MetricComponent& c : model.bands[k]) {
            model.radius_x = std::max(model.radius_x, c.kernel_x.size() / 2);
            model.radius_y = std::max(model.radius_y, c.kernel_y.size() / 2);
        }
    }
    const std::array<Rgb, 16> colours = palette_to_rgb(palette);
    for (std::size_t c = 0; c < 16; ++c) model.palette_opponent[c] = srgb_to_opponent(colours[c]);
    model.inverse = kOpponentInverse;
    model.source_lab = metric_bands(source, scale_x, scale_y, METRIC_BANDS);
    metric_model_error(model, indexes);
    return model;
}

void metric_model_error(MetricModel& model, const IndexImage& indexes) {
    ensure(indexes.w == model.width && indexes.h == model.height &&
               indexes.pixels.size() == model.width * model.height,
           "metric model: the index picture's size differs from the model's");
    for (std::uint8_t c : indexes.pixels) ensure(c < 16, "metric model: colour index 16 or more");
    const std::size_t n = indexes.pixels.size();
    parallel::for_each_index(3, [&](std::size_t k) {
        std::vector<float> values(n);
        for (std::size_t i = 0; i < n; ++i) values[i] = channel_of(model.palette_opponent[indexes.pixels[i]], k);
        std::vector<float> plane(n, 0.0f);
        for (const MetricComponent& c : model.bands[k]) {
            const std::vector<float> b = blur_separable(values, model.width, model.height, c.kernel_x, c.kernel_y);
            for (std::size_t i = 0; i < n; ++i) plane[i] += c.weight * b[i];
        }
        model.planes[k] = std::move(plane);
    });
    model.pixel_error.assign(n, 0.0f);
    parallel::for_each_chunk(n, 4096, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) model.pixel_error[i] = metric_lab_with_delta(model, i, {0.0f, 0.0f, 0.0f});
    });
}

float metric_model_mean(const MetricModel& model) {
    double sum = 0.0;
    for (float e : model.pixel_error) sum += static_cast<double>(e);
    const std::size_t n = model.pixel_error.size();
    return static_cast<float>(sum / static_cast<double>(n > 0 ? n : 1));
}

float metric_lab_with_delta(const MetricModel& model, std::size_t pixel, const std::array<float, 3>& delta) {
    const Lab lab = opponent_to_lab(model.inverse, model.planes[0][pixel] + delta[0],
                                    model.planes[1][pixel] + delta[1], model.planes[2][pixel] + delta[2]);
    return lab_distance(lab, model.source_lab[pixel]);
}

std::optional<CellChange> metric_cell_change_delta(const MetricModel& model, std::size_t x, std::size_t y,
                                                   std::size_t cw, std::size_t ch,
                                                   std::span<const std::uint8_t> old_colours,
                                                   std::span<const std::uint8_t> new_colours) {
    if (std::ranges::equal(old_colours, new_colours)) return std::nullopt;
    ensure(x <= model.width && cw <= model.width - x && y <= model.height && ch <= model.height - y,
           "metric model: cell outside the picture");
    const std::size_t common = std::min(old_colours.size(), new_colours.size());
    for (std::size_t p = 0; p < common; ++p) {
        ensure(old_colours[p] < 16 && new_colours[p] < 16, "metric model: colour index 16 or more");
    }

    CellChange change;
    change.x0 = x - std::min(x, model.radius_x);
    const std::size_t x1 = std::min(model.width, x + cw + model.radius_x);
    change.y0 = y - std::min(y, model.radius_y);
    const std::size_t y1 = std::min(model.height, y + ch + model.radius_y);
    change.rect_w = x1 - change.x0;
    change.rect_h = y1 - change.y0;
    const std::size_t rw = change.rect_w;
    for (auto& d : change.delta) d.assign(rw * change.rect_h, 0.0f);
    std::vector<float> temp(ch * rw);
    std::vector<float> diff(cw * ch, 0.0f);

    const std::ptrdiff_t ix0 = static_cast<std::ptrdiff_t>(change.x0);
    const std::ptrdiff_t iy0 = static_cast<std::ptrdiff_t>(change.y0);
    const std::ptrdiff_t iw = static_cast<std::ptrdiff_t>(model.width);
    const std::ptrdiff_t ih = static_cast<std::ptrdiff_t>(model.height);
    for (std::size_t k = 0; k < 3; ++k) {
        const std::size_t n = std::min(common, diff.size());
        for (std::size_t p = 0; p < n; ++p) {
            diff[p] = channel_of(model.palette_opponent[new_colours[p]], k) -
                      channel_of(model.palette_opponent[old_colours[p]], k);
        }
        std::vector<float>& delta = change.delta[k];
        for (const MetricComponent& comp : model.bands[k]) {
            const std::ptrdiff_t rkx = static_cast<std::ptrdiff_t>(comp.kernel_x.size() / 2);
            const std::ptrdiff_t rky = static_cast<std::ptrdiff_t>(comp.kernel_y.size() / 2);
            std::fill(temp.begin(), temp.end(), 0.0f);
            // Horizontal: spread each changed pixel over the columns its kernel reaches.
            for (std::size_t r = 0; r < ch; ++r) {
                float* trow = temp.data() + r * rw;
                for (std::size_t c = 0; c < cw; ++c) {
                    const float dv = diff[r * cw + c];
                    if (dv == 0.0f) continue;
                    const std::ptrdiff_t s = static_cast<std::ptrdiff_t>(x + c);
                    const std::ptrdiff_t m0 = std::max(s - rkx, ix0);
                    const std::ptrdiff_t m1 = std::min(iw, s + rkx + 1);
                    for (std::ptrdiff_t m = m0; m < m1; ++m) {
                        trow[m - ix0] += (comp.kernel_x[static_cast<std::size_t>(s + rkx - m)] * dv) *
                                         comp.norm_x[static_cast<std::size_t>(m)];
                    }
                }
            }
            // Vertical: spread each cell row over the rows its kernel reaches.
            for (std::size_t r = 0; r < ch; ++r) {
                const float* trow = temp.data() + r * rw;
                const std::ptrdiff_t t = static_cast<std::ptrdiff_t>(y + r);
                const std::ptrdiff_t l0 = std::max(t - rky, iy0);
                const std::ptrdiff_t l1 = std::min(ih, t + rky + 1);
                for (std::ptrdiff_t l = l0; l < l1; ++l) {
                    const float factor = (comp.weight * comp.kernel_y[static_cast<std::size_t>(t + rky - l)]) *
                                         comp.norm_y[static_cast<std::size_t>(l)];
                    float* drow = delta.data() + static_cast<std::size_t>(l - iy0) * rw;
                    for (std::size_t m = 0; m < rw; ++m) drow[m] += trow[m] * factor;
                }
            }
        }
    }

    float total = 0.0f;
    for (std::size_t j = 0; j < change.rect_h; ++j) {
        for (std::size_t m = 0; m < rw; ++m) {
            const std::size_t at = j * rw + m;
            const float d0 = change.delta[0][at], d1 = change.delta[1][at], d2 = change.delta[2][at];
            // Beyond the kernels' reach of the pixels that change, the error stays as it is, and
            // the term is exactly 0 (pixel_error is this same expression with no delta).
            if (d0 == 0.0f && d1 == 0.0f && d2 == 0.0f) continue;
            const std::size_t i = (change.y0 + j) * model.width + change.x0 + m;
            total += metric_lab_with_delta(model, i, {d0, d1, d2}) - model.pixel_error[i];
        }
    }
    change.total = total;
    return change;
}

void metric_commit_cell_change(MetricModel& model, const CellChange& change) {
    ensure(change.x0 <= model.width && change.rect_w <= model.width - change.x0 &&
               change.y0 <= model.height && change.rect_h <= model.height - change.y0,
           "metric model: change outside the picture");
    const std::size_t cells = change.rect_w * change.rect_h;
    for (const auto& d : change.delta) ensure(d.size() == cells, "metric model: change of the wrong size");
    for (std::size_t j = 0; j < change.rect_h; ++j) {
        for (std::size_t m = 0; m < change.rect_w; ++m) {
            const std::size_t at = j * change.rect_w + m;
            const std::size_t i = (change.y0 + j) * model.width + change.x0 + m;
            for (std::size_t k = 0; k < 3; ++k) model.planes[k][i] += change.delta[k][at];
            model.pixel_error[i] = metric_lab_with_delta(model, i, {0.0f, 0.0f, 0.0f});
        }
    }
}

} // namespace vardello
