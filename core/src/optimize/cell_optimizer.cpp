#include "optimize/cell_optimizer.hpp"

#include <algorithm>
#include <atomic>

#include "base/error.hpp"
#include "base/parallel.hpp"
#include "cells/pair_errors.hpp"
#include "colour/lab.hpp"
#include "colour/srgb.hpp"
#include "optimize/bounds_colourer.hpp"
#include "quantize/diffuse.hpp"

namespace vardello {

namespace {

constexpr float kWorthwhile = -0.001f;

struct Grid {
    std::size_t cols = 0;
    std::size_t rows = 0;
};

Grid check_cells(const IndexImage& indexes, const CellSets& cells) {
    ensure(cells.cell_w > 0 && cells.cell_h > 0, "a cell is at least one pixel wide and high");
    ensure(indexes.pixels.size() == indexes.w * indexes.h && indexes.w % cells.cell_w == 0 &&
               indexes.h % cells.cell_h == 0,
           "the picture is a whole number of cells");
    const Grid grid{indexes.w / cells.cell_w, indexes.h / cells.cell_h};
    ensure(cells.masks.size() == grid.cols * grid.rows && cells.candidates.size() == grid.cols * grid.rows,
           "one set and one candidate list per cell");
    for (const auto& list : cells.candidates)
        for (const ColourSet s : list) ensure(s != 0, "every candidate set holds a colour");
    return grid;
}

void check_source(const RgbImage& source, const IndexImage& indexes, std::span<const std::uint8_t> edge_mask) {
    ensure(source.w == indexes.w && source.h == indexes.h && source.pixels.size() == source.w * source.h,
           "the source and the index picture have the same size");
    ensure(edge_mask.empty() || edge_mask.size() == source.pixels.size(), "the edge mask covers the picture");
}

void read_cell(const IndexImage& indexes, std::size_t x0, std::size_t y0, std::size_t cw, std::size_t ch,
               std::span<std::uint8_t> out) {
    for (std::size_t r = 0; r < ch; ++r)
        std::copy_n(&indexes.pixels[(y0 + r) * indexes.w + x0], cw, &out[r * cw]);
}

void write_cell(IndexImage& indexes, std::size_t x0, std::size_t y0, std::size_t cw, std::size_t ch,
                std::span<const std::uint8_t> pixels) {
    for (std::size_t r = 0; r < ch; ++r)
        std::copy_n(&pixels[r * cw], cw, &indexes.pixels[(y0 + r) * indexes.w + x0]);
}

} // namespace

std::optional<CellImprovement> best_cell_change(const MetricModel& model, const IndexImage& indexes,
                                                const CellSets& cells, const CellColourer& colourer,
                                                std::size_t cell) {
    const std::size_t cw = cells.cell_w;
    const std::size_t ch = cells.cell_h;
    const std::size_t cols = indexes.w / cw;
    ensure(cell < cells.masks.size() && cell < cells.candidates.size(), "cell outside the picture");
    const std::size_t col = cell % cols;
    const std::size_t row = cell / cols;
    std::vector<std::uint8_t> current(cw * ch);
    read_cell(indexes, col * cw, row * ch, cw, ch, current);
    std::optional<CellImprovement> best;
    const std::size_t size = cw * ch;
    // Trials already measured: the same colours give the same change, which can never be
    // strictly better than the first time, so they are not measured again.
    std::vector<std::uint8_t> tried;
    tried.reserve(cells.candidates[cell].size() * size);
    std::vector<std::uint8_t> trial(size);
    for (const ColourSet s : cells.candidates[cell]) {
        if (s == cells.masks[cell]) continue;
        colourer.colour_cell(col, row, s, trial);
        bool seen = std::equal(trial.begin(), trial.end(), current.begin());
        for (std::size_t at = 0; !seen && at < tried.size(); at += size)
            seen = std::equal(trial.begin(), trial.end(), tried.begin() + static_cast<std::ptrdiff_t>(at));
        if (seen) continue;
        tried.insert(tried.end(), trial.begin(), trial.end());
        // Kept only below the least worthwhile change and below the best so far.
        const float limit = best ? std::min(kWorthwhile, best->change.total) : kWorthwhile;
        std::optional<CellChange> change =
            metric_cell_change_below(model, col * cw, row * ch, cw, ch, current, trial, limit);
        if (!change || !(change->total < kWorthwhile)) continue;
        if (best && !(change->total < best->change.total)) continue;
        best = CellImprovement{trial, cell, s, std::move(*change)};
    }
    return best;
}

namespace {

// Which cells need no new trial: a cell whose last trials found nothing gives the same answer
// again as long as no applied change has reached its rectangle (the trials read only the model
// inside it and the cell's own colours, and a local dither's trial colours never change).
// Cells that don't conflict may touch one cell at once, so the flags are atomic.
class SettledCells {
public:
    SettledCells(std::size_t cells) : settled_(cells) {}

    bool settled(std::size_t cell) const { return settled_[cell].load(std::memory_order_relaxed) != 0; }
    void record(std::size_t cell, bool found) { settled_[cell].store(found ? 0 : 1, std::memory_order_relaxed); }

    // Unsettles every cell whose grown rectangle meets the change's rectangle.
    void touch(const CellChange& change, const MetricModel& model, std::size_t cw, std::size_t ch, std::size_t cols,
               std::size_t rows) {
        const auto span = [](std::size_t lo, std::size_t hi, std::size_t size, std::size_t radius, std::size_t count) {
            // Cells m with m * size - radius < hi and (m + 1) * size + radius > lo.
            const std::size_t first = lo > radius ? (lo - radius) / size : 0;
            std::size_t last = (hi + radius + size - 1) / size;
            if (last > count) last = count;
            return std::pair<std::size_t, std::size_t>{first, last};
        };
        const auto [c0, c1] = span(change.x0, change.x0 + change.rect_w, cw, model.radius_x, cols);
        const auto [r0, r1] = span(change.y0, change.y0 + change.rect_h, ch, model.radius_y, rows);
        for (std::size_t r = r0; r < r1; ++r)
            for (std::size_t c = c0; c < c1; ++c) settled_[r * cols + c].store(0, std::memory_order_relaxed);
    }

private:
    std::vector<std::atomic<std::uint8_t>> settled_;
};

// One pass in phases: cells gx columns or gy rows apart have grown rectangles that cannot
// overlap, so the cells of a phase (every gx-th column of every gy-th row) are independent, and
// the pass tries the phases one after another, each cell against the model as the earlier
// phases left it. A cell's trial and commit read and write the model, the picture and the
// settled flags only within its own grown rectangle and those of the cells closer than gx
// columns and gy rows, so each cell waits only for those of them earlier in the pass, which
// gives the same picture as phase after phase with all the workers busy.
std::size_t run_pass(MetricModel& model, IndexImage& indexes, CellSets& cells, const CellColourer& colourer,
                     SettledCells* memory) {
    const Grid grid = check_cells(indexes, cells);
    const std::size_t cw = cells.cell_w;
    const std::size_t ch = cells.cell_h;
    const std::size_t gx = (cw + 2 * model.radius_x + cw - 1) / cw;
    const std::size_t gy = (ch + 2 * model.radius_y + ch - 1) / ch;
    std::vector<std::size_t> order;  // cells, phase by phase
    std::vector<std::size_t> place(grid.cols * grid.rows);
    for (std::size_t py = 0; py < gy; ++py)
        for (std::size_t px = 0; px < gx; ++px)
            for (std::size_t row = py; row < grid.rows; row += gy)
                for (std::size_t col = px; col < grid.cols; col += gx) {
                    place[row * grid.cols + col] = order.size();
                    order.push_back(row * grid.cols + col);
                }
    const auto conflicts = [&](std::size_t i, auto&& visit) {
        const std::size_t cell = order[i];
        const std::size_t col = cell % grid.cols;
        const std::size_t row = cell / grid.cols;
        const std::size_t r1 = std::min(grid.rows, row + gy);
        const std::size_t c1 = std::min(grid.cols, col + gx);
        for (std::size_t r = row - std::min(row, gy - 1); r < r1; ++r)
            for (std::size_t c = col - std::min(col, gx - 1); c < c1; ++c)
                if (r != row || c != col) visit(place[r * grid.cols + c]);
    };
    std::atomic<std::size_t> applied = 0;
    parallel::for_each_in_conflict_order(order.size(), conflicts, [&](std::size_t i) {
        const std::size_t cell = order[i];
        if (memory != nullptr && memory->settled(cell)) return;
        std::optional<CellImprovement> result = best_cell_change(model, indexes, cells, colourer, cell);
        if (memory != nullptr) memory->record(cell, result.has_value());
        if (!result) return;
        const std::size_t col = cell % grid.cols;
        const std::size_t row = cell / grid.cols;
        write_cell(indexes, col * cw, row * ch, cw, ch, result->pixels);
        cells.masks[cell] = result->set;
        metric_commit_cell_change(model, result->change);
        if (memory != nullptr) memory->touch(result->change, model, cw, ch, grid.cols, grid.rows);
        applied.fetch_add(1, std::memory_order_relaxed);
    });
    return applied.load();
}

} // namespace

std::size_t optimizer_pass(MetricModel& model, IndexImage& indexes, CellSets& cells, const CellColourer& colourer) {
    return run_pass(model, indexes, cells, colourer, nullptr);
}

float optimize_cells_local(const RgbImage& source, IndexImage& indexes, CellSets& cells, const DitherState& dither,
                           const Rgb16& palette, const LabPalette& palette_lab, unsigned scale_x, unsigned scale_y,
                           std::span<const std::uint8_t> edge_mask, unsigned max_passes) {
    check_source(source, indexes, edge_mask);
    check_cells(indexes, cells);
    const std::vector<Lab> source_lab = picture_to_lab(source);
    MetricModel model = build_metric_model(source, indexes, palette, scale_x, scale_y);
    const CachedCellColourer colourer(dither, source, source_lab, palette_lab, cells.candidates, edge_mask,
                                      cells.cell_w, cells.cell_h);
    SettledCells memory(cells.masks.size());
    for (unsigned pass = 0; pass < max_passes; ++pass)
        if (run_pass(model, indexes, cells, colourer, &memory) == 0) break;
    return metric_model_mean(model);
}

float optimize_cells_diffused(const RgbImage& source, IndexImage& indexes, CellSets& cells, const Dither& dither,
                              const Rgb16& palette, const LabPalette& palette_lab, unsigned scale_x,
                              unsigned scale_y, std::span<const std::uint8_t> edge_mask, unsigned max_passes) {
    check_source(source, indexes, edge_mask);
    check_cells(indexes, cells);
    const DiffusionKernel kernel = diffusion_kernel_cached(dither.method, scale_x, scale_y);
    const LinearPalette lin = linear_palette(palette_lab);
    std::array<WorkingValue, 16> working_palette{};
    for (std::size_t c = 0; c < 16; ++c) working_palette[c] = lin[c];
    const std::vector<ColourSet> close = close_colour_masks(source, palette_lab, {});
    const std::vector<Lab> source_lab = picture_to_lab(source);
    const std::vector<WorkingValue> source_linear = parallel::map(source.pixels.size(), [&](std::size_t i) {
        const Rgb& p = source.pixels[i];
        return WorkingValue{srgb_to_linear(p[0]), srgb_to_linear(p[1]), srgb_to_linear(p[2])};
    });

    auto diffuse = [&] {
        const std::vector<ColourSet> allowed =
            cell_values_to_pixels(cells.masks, source.w, source.h, cells.cell_w, cells.cell_h);
        DiffusionResult result = error_diffuse(source, palette_lab, allowed, edge_mask, kernel, dither.serpentine,
                                               true, close, dither.strength);
        indexes.pixels = std::move(result.indexes);
        return std::move(result.values);
    };

    std::vector<WorkingValue> working = diffuse();
    MetricModel model = build_metric_model(source, indexes, palette, scale_x, scale_y);
    float best = metric_model_mean(model);
    std::vector<ColourSet> best_masks = cells.masks;
    std::vector<std::uint8_t> best_indexes = indexes.pixels;
    for (unsigned pass = 0; pass < max_passes; ++pass) {
        const std::vector<ColourSet> pass_masks = cells.masks;
        BoundsCellColourer::Inputs inputs;
        inputs.palette = &palette_lab;
        inputs.working_palette = &working_palette;
        inputs.kernel = kernel;
        inputs.working = working;
        inputs.masks = pass_masks;
        inputs.source_lab = source_lab;
        inputs.source_linear = source_linear;
        inputs.close = close;
        inputs.edge_mask = edge_mask;
        inputs.width = source.w;
        inputs.cell_w = cells.cell_w;
        inputs.cell_h = cells.cell_h;
        inputs.strength = dither.strength;
        inputs.serpentine = dither.serpentine;
        const BoundsCellColourer colourer(inputs);
        if (optimizer_pass(model, indexes, cells, colourer) == 0) break;
        working = diffuse();
        metric_model_error(model, indexes);
        const float e = metric_model_mean(model);
        if (!(e < best)) break;
        best = e;
        best_masks = cells.masks;
        best_indexes = indexes.pixels;
    }
    cells.masks = std::move(best_masks);
    indexes.pixels = std::move(best_indexes);
    return best;
}

} // namespace vardello
