#pragma once
// How well each of the 136 colour pairs can show each pixel, and the per-cell choice of pairs
// built on it. Every cell-based solver starts here: the tables are 136 floats a pixel in
// ColourPairs order; a per-cell table keeps one block a cell (cells row-major, the cell's
// pixels row-major inside the block). Errors are squared Lab distances, never square-rooted.

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "colour/lab.hpp"
#include "quantize/nearest.hpp"
#include "quantize/pairmix.hpp"
#include "settings/settings.hpp"

namespace vardello {

// The dither kind a pair is scored under.
struct CellDither {
    enum class Kind : std::uint8_t {
        nearest,   // the nearer of the two colours
        blended,   // any mix of the two colours
        pair_mix,  // the mixes of the pair mix table
        smooth,    // nearest plus a small mixing term; only where the cell's neighbourhood is smooth
    };
    Kind kind = Kind::nearest;
    // Shared so that the per-cell copies stay cheap; set only for pair_mix.
    std::shared_ptr<const PairMixTable> table;

    static CellDither nearest() { return {Kind::nearest, nullptr}; }
    static CellDither blended() { return {Kind::blended, nullptr}; }
    static CellDither smooth() { return {Kind::smooth, nullptr}; }
    static CellDither pair_mix(PairMixTable table) {
        return {Kind::pair_mix, std::make_shared<const PairMixTable>(std::move(table))};
    }
};

// Leaves new elements uninitialised: the big error tables are written in full right after
// allocation, and clearing them first costs as much as a good part of filling them.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// Rows of 136 pair errors.
using PairErrorTable = std::vector<float, UninitialisedAllocator<float>>;

// A packed pair: low byte the first colour, high byte the second (first <= second).
using PackedPair = std::uint16_t;

inline constexpr PackedPair pack_pair(std::uint8_t first, std::uint8_t second) {
    return static_cast<PackedPair>(first | (second << 8));
}

// The error of showing `pixel` with pair `pair` = (first, second) under `dither`.
float pair_pixel_error(const CellDither& dither, const Lab& pixel, const LabPalette& palette, std::size_t pair,
                       std::uint8_t first, std::uint8_t second, float spread);

// The dither for the cw x ch cell at (x0, y0): a smooth dither stays smooth only where the
// cell and one cell size around it vary little; elsewhere it scores as nearest.
CellDither dither_state_local_mean(const CellDither& dither, std::span<const Lab> pixels, std::size_t width,
                                   std::size_t x0, std::size_t y0, std::size_t cw, std::size_t ch);

// Per pixel, 136 errors: nearest when not dithered, blended when dithered.
PairErrorTable pixel_pair_errors(std::span<const Lab> pixels, const LabPalette& palette, bool dithered,
                                     float spread);

// One block of cw * ch * 136 errors a whole cell (pixels outside whole cells are left out).
PairErrorTable cells_pair_errors(std::span<const Lab> pixels, std::size_t w, std::size_t h,
                                     const LabPalette& palette, float spread, std::size_t cw, std::size_t ch,
                                     const CellDither& dither);

// The blocks of cells_pair_errors turned pair-major (pair k's errors of the cell's rows at
// k * rows(), the layout the shared-colour search reads), made one cell at a time, for searches
// that go through each cell's block on their own: the picture's whole table (17 MB for a Koala
// screen, all of it memory a fresh process touches for the first time) is never held. Borrows
// the pixels and the palette.
class CellPairColumns {
public:
    CellPairColumns(std::span<const Lab> pixels, std::size_t w, std::size_t h, const LabPalette& palette, float spread,
                    std::size_t cw, std::size_t ch, CellDither dither);

    std::size_t cells() const { return cells_; }
    std::size_t rows() const { return cw_ * ch_; }

    // One task's maker: the scorers and the block it reuses from cell to cell.
    class Maker {
    public:
        explicit Maker(const CellPairColumns& source);
        ~Maker();
        Maker(const Maker&) = delete;
        Maker& operator=(const Maker&) = delete;
        // The block of a whole cell (pair k's rows at k * rows()), valid until the next call.
        const float* block(std::size_t cell);

    private:
        struct Scratch;
        const CellPairColumns& source_;
        std::unique_ptr<Scratch> scratch_;
    };

private:
    std::span<const Lab> pixels_;
    std::size_t w_ = 0;
    std::size_t cw_ = 0;
    std::size_t ch_ = 0;
    std::size_t cells_x_ = 0;
    std::size_t cells_ = 0;
    const LabPalette& palette_;
    float spread_ = 0.0f;
    CellDither dither_;
};

// Calls visit(cell, rows) once for every whole cell, on the worker pool: `rows` holds the cell's
// cw * ch rows of 136 errors (its pixels row-major) and lives for the call only. For solvers that
// reduce each cell's block at once instead of keeping the whole table.
void for_each_cell_pair_errors(std::span<const Lab> pixels, std::size_t w, std::size_t h, const LabPalette& palette,
                               float spread, std::size_t cw, std::size_t ch, const CellDither& dither,
                               const std::function<void(std::size_t cell, const float* rows)>& visit);

// The cell dither that a dither method's patterns call for.
CellDither cell_dither_for_method(DitherMethod method, const LabPalette& palette);

PairErrorTable cells_pair_errors_with_dither(std::span<const Lab> pixels, std::size_t w, std::size_t h,
                                                 const LabPalette& palette, float spread, std::size_t cw,
                                                 std::size_t ch, DitherMethod method);

// Per cell, its best pairs (at most max(keep, 1)), best first; earlier pairs win ties. A cell
// with no allowed pair gets the pair (0, 0).
std::vector<std::vector<PackedPair>> cells_choose_pairs(std::span<const Lab> pixels, std::size_t w,
                                                        std::size_t h, const LabPalette& palette, float spread,
                                                        ColourSet allowed, const CellDither& dither,
                                                        std::size_t cw, std::size_t ch, std::size_t keep);

std::vector<std::vector<PackedPair>> cells_choose_pairs_with_dither(std::span<const Lab> pixels, std::size_t w,
                                                                    std::size_t h, const LabPalette& palette,
                                                                    float spread, ColourSet allowed,
                                                                    DitherMethod method, std::size_t cw,
                                                                    std::size_t ch, std::size_t keep);

// Adds to every pair's sum one pixel's error (its 136 pair errors in `errors`) when it may show
// colours a and b as well as the pair's own two: for pair (j, l) the least of its errors for the
// pairs (j, l), (a, j), (b, j), (a, l), (b, l) and (a, b). Colours below 16.
void accumulate_pair_errors(const float* errors, std::uint8_t a, std::uint8_t b, float* sums);

// Each pixel of a w x h picture takes its cell's value.
std::vector<std::uint16_t> cell_values_to_pixels(std::span<const std::uint16_t> values, std::size_t w,
                                                 std::size_t h, std::size_t cw, std::size_t ch);

} // namespace vardello
