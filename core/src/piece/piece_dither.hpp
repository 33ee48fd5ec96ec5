#pragma once
// Dithering a piece (a pasted picture or an image stamp being placed) into palette colours the
// way a conversion would: nearest colour, ordered against the thresholds the front end's maps
// give at each pixel's place, or error diffusion; under the picture's cell rule when one is given.
// Everything comes with the request: palette, allowed colours, strength, pixel steps and the
// mask that tells piece pixels (1) from the picture's pixels around them (2) and the rest (0).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "colour/palette.hpp"
#include "image/colour_index.hpp"
#include "image/image.hpp"
#include "piece/ordered_piece.hpp"
#include "piece/piece_cells.hpp"
#include "settings/settings.hpp"

namespace vardello {

enum class PiecePath : std::uint8_t { nearest, ordered, diffusion };

struct PieceMethod {
    PiecePath path = PiecePath::nearest;
    DitherMethod kernel = DitherMethod::none;  // the diffusion kernel

    bool operator==(const PieceMethod&) const = default;
};

// The method table: "nearest", "ordered", and the kernel ids "floyd", "atkinson", "sierra" (the
// three-row Sierra, the settings' sierra3), "sierra2", "sierralite" (the settings' sierra), "jjn",
// "stucki" and "burkes". Any other text is "nearest".
PieceMethod piece_method(std::string_view id);

inline constexpr std::uint8_t kPiecePixel = 1;
inline constexpr std::uint8_t kContextPixel = 2;
// What a pixel that is not a piece pixel answers.
inline constexpr std::uint8_t kNotInPiece = 255;

struct PieceRequest {
    RgbImage pixels;                  // sRGB on the 0-255 scale, any float
    std::vector<std::uint8_t> mask;   // one byte a pixel: 1 piece, 2 context, anything else neither
    std::vector<float> thresholds;    // one a pixel for the ordered path, else empty
    PieceMethod method;
    float amount = 1.0f;              // clamped to 0..1 where it is used
    std::uint32_t step_x = 1;         // pixel steps; 0 counts as 1
    std::uint32_t step_y = 1;
    Rgb16 palette{};
    ColourSet allowed = 0;            // 0: every colour
    float spread = 0.15f;             // below 0 counts as 0
    PieceOrderedMap map;
    std::optional<PieceCellRule> cells;  // in force when the cells divide the piece exactly
};

// One byte a pixel: the colour index of every piece pixel, 255 for every other pixel.
std::vector<std::uint8_t> piece_dither(const PieceRequest& request);

// What dithering a w x h piece costs, worked out from its shape alone before any of it is read,
// in units of about a nanosecond on 8 cores. A pixel costs its road's weight: error diffusion
// runs pixel after pixel on one core, the ordered and nearest roads on all of them. Under the cell
// rule each pixel's pair errors cost a weight more, each cell a weight of its own, and each cell's
// search for its colours the passes over the cell it makes when it prunes nothing (a piece may
// be made so that it prunes nothing): a pass costs 1 to set up, and 1 more for every 16 of the
// cell's pixels when it takes minima, several pixels at a time, or every 8 when it totals a set,
// one pixel after another. The ordered road searches twice, by two rules. Cells are searched 8 at
// a time on the worker pool, so a piece of fewer than 64 cells, which keeps fewer than 8 cores
// busy, counts as 64 cells there.
struct PieceWork {
    std::uint64_t pixels = 0;      // w x h, saturated
    std::uint64_t cell_pixels = 0; // cw x ch under the cell rule, else 0; saturated
    std::uint64_t k = 0;           // a cell's own colours chosen
    std::uint64_t candidates = 0;  // the colours they are chosen from
    std::uint64_t passes = 0;      // a cell's passes in one search, minima and totals; 0 without the cell rule
    std::uint64_t searches = 0;    // 0 without the cell rule
    std::uint64_t search = 0;      // the searches' share of the cost
    std::uint64_t cost = 0;        // saturated
};

inline constexpr std::uint64_t kPieceCostOfADiffusedPixel = 1024;
inline constexpr std::uint64_t kPieceCostOfAnOrderedPixel = 384;
inline constexpr std::uint64_t kPieceCostOfANearestPixel = 16;
inline constexpr std::uint64_t kPieceCostOfACellPixel = 64;
inline constexpr std::uint64_t kPieceCostOfACell = 256;
// A pass of a cell's set search costs this to set up, and as much again for every so many of the
// cell's pixels: minima run over several pixels at a time, a total adds them one after another.
inline constexpr std::uint64_t kPieceCostOfAPass = 1;
inline constexpr std::uint64_t kPieceMinimaPixelsAtACost = 16;
inline constexpr std::uint64_t kPieceTotalPixelsAtACost = 8;
// The cells of a piece that keep 8 cores busy in its set search.
inline constexpr std::uint64_t kPieceCellsAtOnce = 64;

PieceWork piece_work(std::uint64_t w, std::uint64_t h, PiecePath path, const std::optional<PieceCellRule>& cells,
                     ColourSet allowed);

// The bounds of a request, so that the worst one answers within 2 s on 8 cores (measured by
// `vardello-api-bench --benchmark_filter=DitherPiece`) and every other command, held behind it,
// waits no longer: its cost; its pixels, for the memory (about 40 bytes a pixel); and a cell's
// pixels, since a cell's pair errors are worked out in one block (a cell larger than this, a
// piece of one huge cell, took many times as long a pixel). The page's largest requests, an
// Image stamp of 1,024 x 1,024 widened to whole cells of its format (at most 8 x 8, 3 own
// colours of 15 besides the background), stay within all three.
inline constexpr std::uint64_t kMostPieceCost = std::uint64_t{3} << 29;
inline constexpr std::uint64_t kMostPiecePixels = std::uint64_t{1} << 22;
inline constexpr std::uint64_t kMostPieceCellPixels = 4096;

} // namespace vardello
