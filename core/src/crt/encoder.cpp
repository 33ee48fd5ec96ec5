/*
 * Turns a frame of colour codes into per-sample luma, colour-difference and modulated signal rows.
 * encoder_tables does the per-frame work once: colour conversion, edge filter, line phases, V
 * switches and one cycle of carrier per row. encode_row then only reads those tables, so rows can
 * be encoded in any order. The tables keep a pointer to the frame, not a copy, so the frame has to
 * outlive them and keep its size.
 */
#include "crt/encoder.hpp"

#include <cmath>
#include <numbers>

#include "base/error.hpp"

namespace vardello::crt {

namespace {

// σ of the VIC's output edges in µs, the same on both standards: √(ln 2) / (2π × 6 MHz).
constexpr double kEdgeSigmaMicroseconds = 0.022084196959949738;

} // namespace

// Fills entries 0 to 15 only; entry 16 keeps the zeros of YuvTable's initialisers, which is what
// makes blanking encode as no luma and no colour. White (255, 255, 255) gives y = 1 and u = v = 0
// up to rounding, since the three luma weights add up to 1.
YuvTable yuv_table(const Rgb16& palette) {
    YuvTable t;
    for (std::size_t c = 0; c < 16; ++c) {
        const double r = palette[c][0] / 255.0;
        const double g = palette[c][1] / 255.0;
        const double b = palette[c][2] / 255.0;
        const double y = 0.299 * r + 0.587 * g + 0.114 * b;
        t.y[c] = static_cast<float>(y);
        t.u[c] = static_cast<float>(0.492 * (b - y));
        t.v[c] = static_cast<float>(0.877 * (r - y));
    }
    return t;
}

EdgeKernel edge_kernel(VicChip chip) {
    const ChipGeometry& g = chip_geometry(chip);
    EdgeKernel k;
    // Eight samples per subcarrier cycle are 16 half-samples, so 16 × fsc converts microseconds to
    // half-samples. PAL gives about 1.567 and a reach of 6, NTSC about 1.265 and a reach of 5.
    k.sigma = 16.0 * g.fsc_mhz * kEdgeSigmaMicroseconds;
    k.reach = static_cast<int>(std::floor(4.0 * k.sigma));
    return k;
}

EdgeTaps edge_taps(VicChip chip) {
    const ChipGeometry& g = chip_geometry(chip);
    const EdgeKernel kernel = edge_kernel(chip);
    const int n = kernel.reach;
    std::vector<double> taps;
    for (int j = -n; j <= n; ++j) {
        const double q = j / kernel.sigma;
        taps.push_back(std::exp(-0.5 * (q * q)));
    }
    // Normalised to a sum of 1, so that a flat area keeps its exact level apart from rounding.
    double sum = 0.0;
    for (const double t : taps) sum += t;
    for (double& t : taps) t /= sum;

    // Half-samples are used because a pixel is 4.5 or 3.5 samples wide; in half-samples it is a
    // whole 9 or 7, and the column is an integer division.
    const std::int64_t c = g.half_samples_per_pixel;
    const std::int64_t last = std::int64_t{g.width} * c - 1;
    EdgeTaps out;
    out.columns.resize(g.samples);
    out.weights.resize(g.samples);
    for (std::size_t i = 0; i < g.samples; ++i) {
        std::array<std::uint32_t, 4> columns{};
        std::array<double, 4> weights{};
        std::size_t used = 0;
        for (int t = 0; t <= 2 * n; ++t) {
            // Sample i sits at half-sample 2i. On PAL, sample 9 is centred on 18 and its taps
            // cover 12 to 24, which fall in columns 1 (12 to 17) and 2 (18 to 24). Positions
            // beyond either end are clamped, so the edge pixel takes their weight and the sum
            // stays 1.
            std::int64_t h = 2 * static_cast<std::int64_t>(i) - n + t;
            if (h < 0) h = 0;
            if (h > last) h = last;
            const auto column = static_cast<std::uint32_t>(h / c);
            // Taps that land in the same column share one slot, which folds the 13 or 11 taps into
            // at most four weights.
            std::size_t slot = 0;
            while (slot < used && columns[slot] != column) ++slot;
            if (slot == used) {
                ensure(used < 4, "the edge filter reaches more than 4 pixels");
                columns[used] = column;
                ++used;
            }
            weights[slot] += taps[static_cast<std::size_t>(t)];
        }
        // Every slot must hold a valid column, because encode_row reads all four without asking
        // how many are used.
        for (std::size_t s = used; s < 4; ++s) columns[s] = columns[0];
        for (std::size_t s = 0; s < 4; ++s) out.weights[i][s] = static_cast<float>(weights[s]);
        out.columns[i] = columns;
    }
    return out;
}

std::vector<double> row_phases(VicChip chip, std::uint32_t frame_index) {
    const ChipGeometry& g = chip_geometry(chip);
    // Puts the raster line's phase at the sample of X coordinate 0.
    const double middle = g.samples_per_pixel * g.x0 / 8.0;
    // PAL's 312 × 283.5 cycles are whole, so its frames all start at the same phase. With 263
    // lines of 227.5 cycles a frame ends on a half cycle, so frame 1 starts 0.5 cycles after frame
    // 0.
    const auto frame_lines = static_cast<std::int32_t>(frame_index * g.raster_lines);
    const double frame_term = std::fmod(frame_lines * g.cycles_per_line, 1.0);
    std::vector<double> phases(g.height);
    for (std::uint32_t r = 0; r < g.height; ++r)
        phases[r] = std::fmod(static_cast<double>(r + g.top_raster) * g.cycles_per_line, 1.0) - middle + frame_term;
    return phases;
}

std::vector<float> row_switches(VicChip chip) {
    const ChipGeometry& g = chip_geometry(chip);
    std::vector<float> switches(g.height, 1.0f);
    // NTSC has no V alternation, so all its rows keep +1.
    if (g.ntsc) return switches;
    for (std::uint32_t r = 0; r < g.height; ++r)
        switches[r] = (r + g.top_raster) % g.raster_lines % 2 == 0 ? 1.0f : -1.0f;
    return switches;
}

SubcarrierTable subcarrier_table(std::span<const double> phases, std::size_t row, double theta) {
    ensure(row < phases.size(), "a subcarrier row is a row of the frame");
    SubcarrierTable t;
    for (std::size_t k = 0; k < 8; ++k) {
        // The phase is in cycles and theta in radians, hence the 2π on the first part only. Phases
        // may be negative or above 1, which sine and cosine absorb.
        const double a = 2.0 * std::numbers::pi * (phases[row] + static_cast<double>(k) / 8.0) + theta;
        t.sin[k] = static_cast<float>(std::sin(a));
        t.cos[k] = static_cast<float>(std::cos(a));
    }
    return t;
}

EncoderTables encoder_tables(const VicFrame& frame, const Rgb16& palette, std::uint32_t frame_index) {
    const ChipGeometry& g = chip_geometry(frame.chip);
    ensure(frame.width == g.width && frame.height == g.height && frame.pixels.size() == std::size_t{g.width} * g.height,
           "a screen is the set's size");
    EncoderTables t;
    t.frame = &frame;
    t.samples = g.samples;
    t.yuv = yuv_table(palette);
    t.taps = edge_taps(frame.chip);
    for (const auto& columns : t.taps.columns)
        for (const std::uint32_t column : columns) ensure(column < frame.width, "an edge tap lies inside the frame");
    t.phases = row_phases(frame.chip, frame_index);
    t.switches = row_switches(frame.chip);
    t.carrier.reserve(g.height);
    for (std::size_t r = 0; r < g.height; ++r) t.carrier.push_back(subcarrier_table(t.phases, r, 0.0));
    return t;
}

void encode_row(const EncoderTables& t, std::size_t row, std::span<float> y, std::span<float> u,
                std::span<float> v, SignalKind kind, std::span<float> signal) {
    const VicFrame& frame = *t.frame;
    ensure(row < frame.height, "an encoded row is a row of the frame");
    const std::size_t n = t.samples;
    ensure(y.size() == n && u.size() == n && v.size() == n, "a plane holds one float a sample");
    ensure(kind == SignalKind::none || signal.size() == n, "a signal holds one float a sample");

    // The row's colours per column, looked up once.
    const std::uint8_t* codes = frame.pixels.data() + row * frame.width;
    // Sized for the widest frame, 430 columns; the check below must hold before the loop writes.
    std::array<float, 432> cy{}, cu{}, cv{};
    ensure(frame.width <= cy.size(), "a screen is the set's size");
    for (std::size_t x = 0; x < frame.width; ++x) {
        const std::uint8_t code = codes[x];
        ensure(code <= kBlank, "a frame pixel is a colour or blanking");
        cy[x] = t.yuv.y[code];
        cu[x] = t.yuv.u[code];
        cv[x] = t.yuv.v[code];
    }
    for (std::size_t i = 0; i < n; ++i) {
        const auto& col = t.taps.columns[i];
        const auto& w = t.taps.weights[i];
        float sy = 0.0f, su = 0.0f, sv = 0.0f;
        for (std::size_t s = 0; s < 4; ++s) {
            sy += w[s] * cy[col[s]];
            su += w[s] * cu[col[s]];
            sv += w[s] * cv[col[s]];
        }
        y[i] = sy;
        u[i] = su;
        v[i] = sv;
    }
    // Returning here is what lets the signal span be empty for kind none.
    if (kind == SignalKind::none) return;
    const SubcarrierTable& sc = t.carrier[row];
    const float sw = t.switches[row];
    if (kind == SignalKind::composite) {
        // The carrier repeats every eight samples, so i % 8 picks its phase. The V switch flips
        // only the cosine part; composite also adds luma, which the chroma kind leaves out.
        for (std::size_t i = 0; i < n; ++i) signal[i] = v[i] * sc.cos[i % 8] * sw + u[i] * sc.sin[i % 8] + y[i];
    } else {
        for (std::size_t i = 0; i < n; ++i) signal[i] = v[i] * sc.cos[i % 8] * sw + u[i] * sc.sin[i % 8];
    }
}

} // namespace vardello::crt
