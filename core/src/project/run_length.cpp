/*
 * Packs the pixel layers of a project into short run-length text and reads them back. Edits and
 * sketches are comma-separated runs of an optional count and a color; a selection mask is a list
 * of bare counts that alternate between unselected and selected. The readers share parse_run_count
 * for the counts, and each refuses a text whose runs add up to fewer than w * h pixels.
 */
#include "project/run_length.hpp"

#include <charconv>
#include <limits>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "base/hex_text.hpp"

namespace vardello {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void append_number(std::string& out, std::uint64_t n) {
    if (n < 10) {
        out += static_cast<char>('0' + n);
        return;
    }
    // A 64-bit number has at most 20 digits, so to_chars can't run out of room and its error code
    // isn't looked at.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, end);
}

void append_count(std::string& out, std::uint64_t count) {
    // A count of 1 is left out; parse_run_count reads the empty count back as 1.
    if (count >= 2) append_number(out, count);
}

// Calls `piece` for every non-empty piece between commas.
template <class F>
Result<void> for_each_piece(std::string_view text, F&& piece) {
    std::size_t start = 0;
    // The <= allows one more round after a trailing comma or for an empty text; that piece is
    // empty and skipped, and start then passes the size and ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) {
            if (auto r = piece(text.substr(start, end - start)); !r) return r;
        }
        start = end + 1;
    }
    return {};
}

} // namespace

// 255, no edit, becomes '.' and any other value its low four bits as a hex digit: 255, 255, 255,
// 10 gives "3.,a".
std::string edits_to_text(std::span<const std::uint8_t> bytes) {
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t j = i + 1;
        while (j < bytes.size() && bytes[j] == bytes[i]) ++j;
        if (!out.empty()) out += ',';
        append_count(out, j - i);
        out += bytes[i] == 255 ? '.' : kHexDigits[bytes[i] & 15];
        i = j;
    }
    return out;
}

Result<std::uint64_t> parse_run_count(std::string_view count, std::uint64_t written, std::uint64_t total) {
    if (count.empty()) return 1;
    std::uint64_t n = 0;
    for (const char c : count) {
        if (c < '0' || c > '9')
            return std::unexpected(EngineError::message(fmt::format("a run's count '{}' isn't a number", count)));
        const auto digit = static_cast<std::uint64_t>(c - '0');
        constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
        // Sticks at the largest value instead of wrapping, so a count with too many digits can't
        // come round to a small one that fits.
        n = n > (kMax - digit) / 10 ? kMax : n * 10 + digit;
    }
    // Comparing with total - n avoids the sum written + n, which could overflow; n > total is
    // tested first so the subtraction can't wrap. With 10 of 16 pixels written, a written-out
    // count of 6 passes and 7 is refused.
    if (n == 0 || n > total || written > total - n)
        return std::unexpected(
            EngineError::message(fmt::format("a run of {} pixels doesn't fit the picture's {}", count, total)));
    return n;
}

Result<IndexImage> edits_from_text(std::uint64_t w, std::uint64_t h, std::string_view text) {
    // Callers pass a working size, which is bounded; the product cannot overflow.
    const std::uint64_t total = w * h;
    std::vector<std::uint8_t> pixels;
    pixels.reserve(static_cast<std::size_t>(total));
    auto read = for_each_piece(text, [&](std::string_view piece) -> Result<void> {
        // The last character is the color and all before it the count, so "12" is one pixel of
        // color 2, and "125" is twelve of color 5.
        const std::string_view count = piece.substr(0, piece.size() - 1);
        const char symbol = piece.back();
        auto n = parse_run_count(count, pixels.size(), total);
        if (!n) return std::unexpected(n.error());
        std::uint8_t value = 255;
        if (symbol != '.') {
            const auto v = hex_digit(symbol);
            if (!v)
                return std::unexpected(EngineError::message(
                    fmt::format("the edits have a run of '{}', not a color", std::string_view(&symbol, 1))));
            value = *v;
        }
        pixels.insert(pixels.end(), static_cast<std::size_t>(*n), value);
        return {};
    });
    if (!read) return std::unexpected(read.error());
    if (pixels.size() != total)
        return std::unexpected(
            EngineError::message(fmt::format("the edits have {} pixels, the picture {}", pixels.size(), total)));
    IndexImage image(static_cast<std::size_t>(w), static_cast<std::size_t>(h));
    image.pixels = std::move(pixels);
    return image;
}

std::string sketch_to_text(const SketchLayer& sketch) {
    std::string out;
    const std::size_t count = sketch.pixel_count();
    const auto same = [&](std::size_t a, std::size_t b) {
        for (std::size_t k = 0; k < 4; ++k)
            if (sketch.rgba[a * 4 + k] != sketch.rgba[b * 4 + k]) return false;
        return true;
    };
    std::size_t i = 0;
    while (i < count) {
        std::size_t j = i + 1;
        while (j < count && same(i, j)) ++j;
        if (!out.empty()) out += ',';
        append_count(out, j - i);
        const std::uint8_t* p = &sketch.rgba[i * 4];
        if (p[3] == 0) {
            out += '.';
        } else {
            out += '#';
            for (std::size_t k = 0; k < 4; ++k) {
                out += kHexDigits[p[k] >> 4];
                out += kHexDigits[p[k] & 15];
            }
        }
        i = j;
    }
    return out;
}

Result<SketchLayer> sketch_from_text(std::uint64_t w, std::uint64_t h, std::string_view text) {
    const std::uint64_t total = w * h;
    SketchLayer sketch(static_cast<std::size_t>(w), static_cast<std::size_t>(h));
    std::uint64_t written = 0;
    auto read = for_each_piece(text, [&](std::string_view piece) -> Result<void> {
        // The count ends at the first '#' or '.', not before the last character as in the edits,
        // because a color here can be nine characters: "2#ff000080" is two pixels of ff, 00, 00,
        // 80.
        const std::size_t colour_at = piece.find_first_of("#.");
        if (colour_at == std::string_view::npos)
            return std::unexpected(EngineError::message(fmt::format("the sketch has a run '{}' without a color", piece)));
        auto n = parse_run_count(piece.substr(0, colour_at), written, total);
        if (!n) return std::unexpected(n.error());
        const std::string_view colour = piece.substr(colour_at);
        Rgba rgba{};
        if (colour != ".") {
            bool ok = colour.size() == 9 && colour[0] == '#';
            for (std::size_t k = 0; ok && k < 4; ++k) {
                const auto byte = hex_byte(colour[1 + 2 * k], colour[2 + 2 * k]);
                ok = byte.has_value();
                if (ok) rgba[k] = *byte;
            }
            if (!ok)
                return std::unexpected(
                    EngineError::message(fmt::format("the sketch has a color '{}', not #rrggbbaa", colour)));
            // A color written out with alpha 0 is taken as '.', so transparent pixels have all
            // four bytes 0.
            if (rgba[3] == 0) rgba = {};
        }
        // All-zero pixels are already in place.
        if (rgba[3] != 0) {
            for (std::uint64_t k = 0; k < *n; ++k)
                for (std::size_t c = 0; c < 4; ++c) sketch.rgba[static_cast<std::size_t>((written + k) * 4 + c)] = rgba[c];
        }
        written += *n;
        return {};
    });
    if (!read) return std::unexpected(read.error());
    if (written != total)
        return std::unexpected(EngineError::message(fmt::format("the sketch has {} pixels, the picture {}", written, total)));
    return sketch;
}

// Writes run lengths alone, starting with unselected pixels and switching after each run. A mask
// that begins selected gets a leading 0: 1, 1, 0 gives "0,2,1".
std::string selection_mask_text(const SavedSelection& selection) {
    std::string out;
    const std::vector<std::uint8_t>& mask = *selection.mask;
    out.reserve(64);
    std::size_t at = 0;
    std::uint8_t expected = 0;
    while (at < mask.size()) {
        std::size_t end = at;
        while (end < mask.size() && (mask[end] != 0 ? 1 : 0) == expected) ++end;
        if (!out.empty()) out += ',';
        append_number(out, end - at);
        at = end;
        expected ^= 1;
    }
    return out;
}

Result<SavedSelection> selection_from_file(std::string name, std::uint64_t w, std::uint64_t h, std::uint64_t fx,
                                           std::uint64_t fy, std::string_view text) {
    // The shape check comes before the product and the reserve, which use w and h straight from
    // the file.
    if (auto shape = selection_shape_check(w, h, fx, fy); !shape) return std::unexpected(shape.error());
    const std::uint64_t total = w * h;
    std::vector<std::uint8_t> mask;
    mask.reserve(static_cast<std::size_t>(total));
    std::size_t start = 0;
    // Splits by hand instead of with for_each_piece, which skips empty pieces: here the position k
    // decides the value, even for 0 and odd for 1, so a skipped piece would flip the runs after
    // it.
    for (std::size_t k = 0;; ++k) {
        std::size_t end = text.find(',', start);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        const std::string_view piece = text.substr(start, end - start);
        // Only the first run may be 0; parse_run_count refuses a later one. The text "0,2,1" skips
        // k = 0, adds two 1s at k = 1 and one 0 at k = 2.
        if (!(k == 0 && piece == "0")) {
            if (piece.empty()) return std::unexpected(EngineError::message("the selection has an empty run"));
            auto n = parse_run_count(piece, mask.size(), total);
            if (!n) return std::unexpected(n.error());
            mask.resize(mask.size() + static_cast<std::size_t>(*n), static_cast<std::uint8_t>(k % 2));
        }
        if (last) break;
        start = end + 1;
    }
    if (mask.size() < total)
        return std::unexpected(
            EngineError::message(fmt::format("the selection has {} pixels, the picture {}", mask.size(), total)));
    return SavedSelection{std::move(name), std::make_shared<const std::vector<std::uint8_t>>(std::move(mask)), w, h,
                          {fx, fy}};
}

} // namespace vardello
