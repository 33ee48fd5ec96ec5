/*
 * Turns a rectangle of colour pixels from the request body into palette indexes. The command reads
 * its arguments, checks the body's length, weighs the work from the arguments alone, and only then
 * unpacks the body into a PieceRequest for the ditherer. That order matters: the unpacking indexes
 * the body without bounds checks and relies on the length check before it. A refusal at any of
 * these steps is an error reply that starts with the command's name.
 */
#include "api/dither/dither_piece_command.hpp"

#include <array>
#include <bit>
#include <chrono>
#include <limits>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "api/args/record_args.hpp"
#include "base/thousands.hpp"
#include "json/value_map.hpp"
#include "piece/piece_dither.hpp"

namespace vardello::api {
namespace {

constexpr std::uint64_t kColourAndMaskBytes = 13;  // three float32 channels and a mask byte
constexpr std::uint64_t kOrderedBytes = 17;        // and a float32 threshold

// Puts the value together byte by byte, so neither the host's byte order nor the alignment of `at`
// matters; thresholds start at 13 * n, which need not be a multiple of 4. The bytes 00 00 80 3F
// give 0x3F800000, which is 1.0. The caller must see to it that at + 3 lies inside the bytes.
float f32_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    const std::uint32_t bits = static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
                               static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
                               static_cast<std::uint32_t>(bytes[at + 3]) << 24;
    return std::bit_cast<float>(bits);
}

// Used both for weighing the work and for the request itself, so the cost is judged by the same
// cell rule the ditherer gets. Without cells in the arguments there is no rule.
std::optional<PieceCellRule> piece_cell_rule(const DitherPieceArgs& args) {
    if (!args.cells) return std::nullopt;
    return PieceCellRule{static_cast<std::size_t>(args.cells->cw), static_cast<std::size_t>(args.cells->ch),
                         args.cells->n, args.cells->free};
}

// Needs n = w * h and a body already checked for its length. With n = 100 the colours take bytes 0
// to 1199, the mask 1200 to 1299 and, for the ordered path, the thresholds 1300 to 1699.
PieceRequest piece_request(const DitherPieceArgs& args, std::span<const std::uint8_t> body, std::size_t n) {
    PieceRequest request;
    request.pixels.w = static_cast<std::size_t>(args.w);
    request.pixels.h = static_cast<std::size_t>(args.h);
    request.pixels.pixels.resize(n);
    // Channels are interleaved: the second channel of pixel 2 is float 2 * 3 + 1 = 7, at byte 28.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t c = 0; c < 3; ++c) request.pixels.pixels[i][c] = f32_at(body, (i * 3 + c) * 4);
    request.mask.assign(body.begin() + static_cast<std::ptrdiff_t>(12 * n),
                        body.begin() + static_cast<std::ptrdiff_t>(13 * n));
    request.method = piece_method(args.method);
    // May be entered only when the body was checked at 17 bytes a pixel, because the last
    // threshold ends at byte 17 * n - 1. On the other paths the thresholds and the map keep their
    // defaults.
    if (request.method.path == PiecePath::ordered) {
        request.thresholds.resize(n);
        for (std::size_t i = 0; i < n; ++i) request.thresholds[i] = f32_at(body, 13 * n + i * 4);
        request.map = piece_ordered_map(args.map, args.levels);
    }
    request.amount = args.amount.value_or(1.0f);
    const std::array<std::uint32_t, 2> px = args.px.value_or(std::array<std::uint32_t, 2>{1, 1});
    request.step_x = px[0];
    request.step_y = px[1];
    request.palette = args.palette;
    request.allowed = args.allowed;
    request.spread = args.spread.value_or(0.15f);
    request.cells = piece_cell_rule(args);
    return request;
}

// Why the request is more than one piece may cost, or none.
std::optional<std::string> piece_work_refusal(const DitherPieceArgs& a) {
    const PiecePath path = piece_method(a.method).path;
    const PieceWork work = piece_work(a.w, a.h, path, piece_cell_rule(a), a.allowed);
    // The limits go from the plainest to the most involved, piece size, cell size, then total
    // cost, so the text names the simplest reason that applies.
    if (work.pixels > kMostPiecePixels)
        return fmt::format("a piece of {} \u00d7 {} pixels is larger than one may be (at most {} pixels)",
                           format_thousands(a.w), format_thousands(a.h), format_thousands(kMostPiecePixels));
    if (work.cell_pixels > kMostPieceCellPixels)
        return fmt::format("cells of {} \u00d7 {} pixels are larger than a cell may be (at most {} pixels)",
                           format_thousands(a.cells->cw), format_thousands(a.cells->ch),
                           format_thousands(kMostPieceCellPixels));
    if (work.cost <= kMostPieceCost) return std::nullopt;
    const std::string_view road = path == PiecePath::diffusion ? "error-diffused"
                                  : path == PiecePath::ordered ? "ordered"
                                                               : "by nearest colour";
    // Filled only when colour searches are counted. It begins and ends with a comma because the
    // sentence around it goes on with "is more work".
    const std::string cells =
        work.searches > 0 ? fmt::format(", whose cells each choose {} of {} colours in up to {} passes over the cell,",
                                        work.k, work.candidates, format_thousands(work.passes))
                          : "";
    return fmt::format("a piece of {} \u00d7 {} pixels {}{} is more work than one request may take: it counts {}, "
                       "at most {} (a pixel counts {} error-diffused, {} ordered, {} by nearest colour; under cells {} "
                       "more, a cell {}, and each pass of its colour search {} and {} more for every {} of its "
                       "pixels, or every {} where it totals a set, all twice ordered)",
                       format_thousands(a.w), format_thousands(a.h), road, cells, format_thousands(work.cost),
                       format_thousands(kMostPieceCost), format_thousands(kPieceCostOfADiffusedPixel),
                       kPieceCostOfAnOrderedPixel, kPieceCostOfANearestPixel, kPieceCostOfACellPixel,
                       kPieceCostOfACell, kPieceCostOfAPass, kPieceCostOfAPass, kPieceMinimaPixelsAtACost,
                       kPieceTotalPixelsAtACost);
}

} // namespace

std::string piece_body_size_text(std::uint64_t length, std::uint64_t w, std::uint64_t h,
                                 std::uint64_t bytes_per_pixel) {
    const std::array<std::uint64_t, 3> needed{w, h, bytes_per_pixel};
    // The needed size is handed over as three factors, not as a product, which could overflow 64
    // bits. A length of 1 for 2 x 3 pixels at 13 bytes gives "1 byte for 2 x 3 (78 needed)".
    return fmt::format("{} byte{} for {} x {} ({} needed)", format_thousands(length), length == 1 ? "" : "s", w, h,
                       format_thousands_product(needed));
}

CommandReply dither_piece_command(App&, std::string_view name, const json::Json& args,
                                  std::span<const std::uint8_t> body) {
    const auto read = dither_piece_args_from_args(args);
    if (!read) return reply_error(fmt::format("{}: {}", name, read.error()));
    const DitherPieceArgs& a = *read;
    // The reported time starts after the arguments are read; it covers the checks, the unpacking
    // and the dithering, but not the building of the reply.
    const auto start = std::chrono::steady_clock::now();

    // Exactly "ordered" reads thresholds; any other text reads only colours and mask.
    const std::uint64_t per_pixel = a.method == "ordered" ? kOrderedBytes : kColourAndMaskBytes;
    // Taken in 128 bits, where two 64-bit sides can't overflow. In 64 bits, 2^32 x 2^32 would wrap
    // to 0.
    const unsigned __int128 pixels = static_cast<unsigned __int128>(a.w) * a.h;
    // Dividing the limit instead of multiplying the pixels shows that the byte count below fits a
    // size_t. Without this test the cast could cut a huge count down to one that a short body
    // satisfies.
    const bool fits = pixels <= std::numeric_limits<std::size_t>::max() / per_pixel;
    // The order of the tests counts: the cast is reached only when the product fits. A side of 0
    // gets the size text as well, with 0 needed.
    if (pixels == 0 || !fits || body.size() < static_cast<std::size_t>(pixels * per_pixel))
        return reply_error(fmt::format("{}: {}", name, piece_body_size_text(body.size(), a.w, a.h, per_pixel)));
    const auto n = static_cast<std::size_t>(pixels);
    // Refused by its shape alone, before anything is read or worked out.
    if (const std::optional<std::string> refusal = piece_work_refusal(a))
        return reply_error(fmt::format("{}: {}", name, *refusal));

    std::vector<std::uint8_t> indexes = piece_dither(piece_request(a, body, n));
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    json::Json reply = json::Json::object();
    json::value_map_put_f64(reply, "ms", elapsed.count());
    return reply_value(std::move(reply), std::move(indexes));
}

} // namespace vardello::api
