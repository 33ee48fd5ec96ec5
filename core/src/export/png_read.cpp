/*
 * Turns PNG bytes into an indexed C64 picture along one of two paths. With a note in the file,
 * size and palette come from the note, and the pixels are resampled to that size, unmixing colours
 * where columns share a pixel. Without one, the nearer of two palettes is chosen, the pixels
 * become colour indexes, and the mode is guessed from size, block pattern and colours per cell.
 * Sizes are tested before decoding, so a change to the sizes accepted has to be made in the early
 * tests too.
 */
#include "export/png_read.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>
#include <numeric>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "base/saturate.hpp"
#include "source/decoders.hpp"

namespace vardello {

namespace {

// Overlaps this small are leftovers of floating-point rounding and count as none.
constexpr double kTiny = 1e-9;

// Where a note column's colour is read: one PNG pixel, the share of it the column covers, and the
// earlier columns that cover the rest, with their shares. With no others and weight 1, the pixel's
// colour is taken as it is.
struct ColumnSource {
    std::size_t pixel = 0;
    double weight = 1.0;
    std::vector<std::pair<std::size_t, double>> others;
};

// The share of PNG pixel j that note column k covers, at s PNG pixels a note column.
double share_of(std::size_t j, std::size_t k, double s) {
    const double jd = static_cast<double>(j), kd = static_cast<double>(k);
    // Zero or negative when the two don't overlap. At s = 1.5, column 0 spans 0 to 1.5 and so
    // covers 0.5 of pixel 1.
    return std::min(jd + 1.0, (kd + 1.0) * s) - std::max(jd, kd * s);
}

// Picks for each note column the pixel that it covers most of among those shared with no later
// column. At s = 0.75, column 0 has only pixel 0, which column 1 also covers, so it falls back to
// that pixel unmixed. Column 1 then uses pixel 0 too, with weight 0.25 and column 0's share of
// 0.75 to take away. Both widths have to be above 0, which refused_note_size makes sure of.
std::vector<ColumnSource> column_plan(std::size_t png_w, std::size_t note_w) {
    const double s = static_cast<double>(png_w) / static_cast<double>(note_w);
    std::vector<ColumnSource> plan(note_w);
    for (std::size_t x = 0; x < note_w; ++x) {
        const std::size_t first = std::min(saturate_cast<std::size_t>(std::floor(static_cast<double>(x) * s)), png_w - 1);
        const std::size_t ceil_end = saturate_cast<std::size_t>(std::ceil(static_cast<double>(x + 1) * s));
        // Leaves at least one pixel in the range whatever the rounding gives.
        const std::size_t end = ceil_end <= first ? first + 1 : std::min(ceil_end, png_w);
        std::size_t fallback = first;
        double fallback_share = -1.0;
        std::optional<ColumnSource> source;
        for (std::size_t j = first; j < end; ++j) {
            const double share = share_of(j, x, s);
            if (share <= kTiny) continue;
            if (share > fallback_share) {
                fallback = j;
                fallback_share = share;
            }
            ColumnSource candidate{j, share, {}};
            bool usable = true;
            const std::size_t k0 = std::min(saturate_cast<std::size_t>(std::floor(static_cast<double>(j) / s)), note_w - 1);
            const std::size_t k1 = std::min(saturate_cast<std::size_t>(std::ceil(static_cast<double>(j + 1) / s)), note_w);
            for (std::size_t k = k0; k < k1; ++k) {
                if (k == x) continue;
                const double other = share_of(j, k, s);
                if (other <= kTiny) continue;
                candidate.others.emplace_back(k, other);
                // Columns are solved from left to right, so the colour of a later one isn't known
                // yet and can't be subtracted.
                if (k > x) usable = false;
            }
            if (!usable) continue;
            // A larger share wins because dividing by a small weight magnifies the PNG's rounding
            // to whole bytes; on a tie the left pixel stays.
            if (!source || candidate.weight > source->weight + kTiny) source = std::move(candidate);
        }
        plan[x] = source ? std::move(*source) : ColumnSource{fallback, 1.0, {}};
    }
    return plan;
}

// Far above every mode's picture (the largest is 384 pixels wide and 200 high).
constexpr std::uint64_t kLargestNoteSide = 4096;

// Runs on the header's size before decoding and again on the decoded size. The limit on the sides
// comes first and bounds the picture that read_with_note allocates. H = 0 needs no test of its
// own: note.h is at least 1 by then, so it fails note.h > H.
std::optional<EngineError> refused_note_size(const Meta& note, std::uint64_t W, std::uint64_t H) {
    if (note.w > kLargestNoteSide || note.h > kLargestNoteSide)
        return EngineError::message(fmt::format(
            "The PNG's Vardello note gives a {} \u00d7 {} picture, larger than the {} \u00d7 {} any C64 picture fits in.",
            note.w, note.h, kLargestNoteSide, kLargestNoteSide));
    // A note column never needs less than half a PNG pixel (the narrowest aspect is 0.75), so a
    // wider note isn't one this program wrote.
    if (W == 0 || note.w == 0 || note.h == 0 || note.h > H || note.w > 2 * W)
        return EngineError::message("The PNG's Vardello note doesn't match its size.");
    return std::nullopt;
}

EngineError not_c64_size(std::uint64_t w, std::uint64_t h) {
    return EngineError::message(fmt::format(
        "A {} \u00d7 {} picture isn't a C64 format's size: open it as a source picture to convert it instead.", w, h));
}

// The sizes guess_png_mode can open: whole-number enlargements of 320, 160 or 384 by 200, 80 x 50,
// and anything within 384 x 200.
bool could_be_c64_size(std::uint64_t w, std::uint64_t h) {
    if (w > 0 && w <= 384 && h > 0 && h <= 200) return true;
    if (w == 80 && h == 50) return true;
    // The factors have to match the loop in guess_png_mode, or a size accepted there is turned
    // away here first. 960 × 600 passes at f = 3.
    for (std::uint64_t f = 2; f <= 8; ++f)
        if (h == 200 * f && (w == 320 * f || w == 160 * f || w == 384 * f)) return true;
    return false;
}

// The width and height an IHDR chunk in its place gives; none when the file doesn't start so.
std::optional<std::pair<std::uint64_t, std::uint64_t>> png_header_size(std::span<const std::uint8_t> file) {
    static constexpr std::uint8_t kStart[16] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    // 24 bytes reach the end of the height: 16 fixed ones, then 4 of width and 4 of height.
    if (file.size() < 24 || !std::equal(std::begin(kStart), std::end(kStart), file.begin())) return std::nullopt;
    const auto u32 = [&](std::size_t at) {
        return std::uint64_t{file[at]} << 24 | std::uint64_t{file[at + 1]} << 16 | std::uint64_t{file[at + 2]} << 8 | file[at + 3];
    };
    return std::pair{u32(16), u32(20)};
}

std::uint32_t distance(const std::array<std::uint8_t, 3>& a, const std::array<std::uint8_t, 3>& b) {
    // At most 3 × 255², or 195,075, so 32 bits are plenty.
    std::uint32_t sum = 0;
    for (std::size_t c = 0; c < 3; ++c) {
        const int d = int{a[c]} - int{b[c]};
        sum += static_cast<std::uint32_t>(d * d);
    }
    return sum;
}

Result<PngReading> read_with_note(const decoders::StoredPicture& png, Meta note) {
    const std::size_t W = png.width, H = png.height;
    if (auto refused = refused_note_size(note, W, H)) return std::unexpected(std::move(*refused));
    const std::size_t w = static_cast<std::size_t>(note.w), h = static_cast<std::size_t>(note.h);
    const std::vector<ColumnSource> plan = column_plan(W, w);
    PngReading out;
    out.picture = IndexImage(w, h);
    for (std::size_t y = 0; y < h; ++y) {
        // Takes the PNG row at the middle of the note row: with 400 rows for 200, y = 0 reads row
        // 1 and y = 1 reads row 3. Rows are only sampled, not unmixed as columns are.
        const std::size_t r = std::min(
            saturate_cast<std::size_t>(std::floor((static_cast<double>(y) + 0.5) * static_cast<double>(H) / static_cast<double>(h))),
            H - 1);
        const std::uint8_t* row = png.rgba.data() + r * W * 4;
        std::uint8_t* found = out.picture.pixels.data() + y * w;
        for (std::size_t x = 0; x < w; ++x) {
            const ColumnSource& src = plan[x];
            std::array<std::uint8_t, 3> colour{};
            for (std::size_t c = 0; c < 3; ++c) {
                double v = row[src.pixel * 4 + c];
                // Each k is below x, so found[k] is already set. If black covers 0.75 of a pixel
                // and white 0.25, the stored 64 less 0 is divided by 0.25, giving 256, which is
                // clamped to 255.
                for (const auto& [k, share] : src.others) v -= share * note.palette[found[k]][c];
                colour[c] = static_cast<std::uint8_t>(std::clamp(std::round(v / src.weight), 0.0, 255.0));
            }
            found[x] = nearest_palette_colour(note.palette, colour).first;
        }
    }
    out.palette = note.palette;
    out.format = note.format;
    out.bg = note.bg;
    out.reserve = note.reserve;
    out.clock = note.clock;
    out.mixed = note.mixed;
    out.ks = std::move(note.ks);
    out.sheet = std::move(note.sheet);
    out.chars = std::move(note.chars);
    return out;
}

// Counts the distinct colours first, so that the palette searches run once per colour and not once
// per pixel.
Result<PngReading> read_without_note(const decoders::StoredPicture& png) {
    std::unordered_map<std::uint32_t, std::uint64_t> counts;
    const std::size_t n = std::size_t{png.width} * png.height;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = png.rgba.data() + i * 4;
        ++counts[std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]];
    }
    const auto rgb_of = [](std::uint32_t key) {
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(key >> 16), static_cast<std::uint8_t>(key >> 8),
                                           static_cast<std::uint8_t>(key)};
    };
    // Both palettes are taken by position, so reordering the table changes which two are compared.
    const Rgb16& colodore = palette_table()[0].rgb;
    const Rgb16& pepto = palette_table()[1].rgb;
    std::uint64_t error_colodore = 0, error_pepto = 0;
    for (const auto& [key, count] : counts) {
        // Weighted by pixel count, so a few odd pixels don't decide the palette. The sums need 64
        // bits: 3072 × 1600 pixels at the largest distance come to about 9.6 × 10¹¹.
        error_colodore += count * nearest_palette_colour(colodore, rgb_of(key)).second;
        error_pepto += count * nearest_palette_colour(pepto, rgb_of(key)).second;
    }
    const Rgb16& palette = error_colodore <= error_pepto ? colodore : pepto;
    // The chosen palette's index for each distinct colour; the loop below finds each pixel's key
    // in it because the keys come from the same pixels.
    std::unordered_map<std::uint32_t, std::uint8_t> index_of;
    for (const auto& [key, count] : counts) index_of[key] = nearest_palette_colour(palette, rgb_of(key)).first;
    IndexImage picture(png.width, png.height);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = png.rgba.data() + i * 4;
        picture.pixels[i] = index_of[std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]];
    }
    auto guess = guess_png_mode(picture);
    if (!guess) return std::unexpected(guess.error());
    PngReading out;
    out.picture = std::move(guess->picture);
    out.format = guess->format;
    out.bg = guess->bg;
    out.note = std::move(guess->note);
    out.palette = palette;
    return out;
}

} // namespace

std::pair<ColourIndex, std::uint32_t> nearest_palette_colour(const Rgb16& palette, const std::array<std::uint8_t, 3>& rgb) {
    ColourIndex best = 0;
    std::uint32_t best_distance = distance(palette[0], rgb);
    for (std::size_t i = 1; i < 16; ++i) {
        const std::uint32_t d = distance(palette[i], rgb);
        // Strictly less, so of equally near colours the lowest index wins.
        if (d < best_distance) {
            best = static_cast<ColourIndex>(i);
            best_distance = d;
        }
    }
    return {best, best_distance};
}

// Compares each pixel with the top left one of its a × b block; a and b must not be 0.
bool blocks_uniform(const IndexImage& picture, std::size_t a, std::size_t b) {
    for (std::size_t y = 0; y < picture.h; ++y)
        for (std::size_t x = 0; x < picture.w; ++x)
            if (picture.pixels[y * picture.w + x] != picture.pixels[(y - y % b) * picture.w + (x - x % a)]) return false;
    return true;
}

// Keeps the top left pixel of each block, so nothing is lost only where blocks_uniform holds and
// the sides divide evenly; a remainder is cut off.
IndexImage shrink_blocks(const IndexImage& picture, std::size_t a, std::size_t b) {
    IndexImage out(picture.w / a, picture.h / b);
    for (std::size_t y = 0; y < out.h; ++y)
        for (std::size_t x = 0; x < out.w; ++x) out.pixels[y * out.w + x] = picture.pixels[(b * y) * picture.w + a * x];
    return out;
}

// Tries the stricter modes first and falls back to looser ones with a note for the user. A shrunk
// picture goes through again from the top, and no further enlargement can match it at height 200.
// An enlarged size whose blocks aren't uniform, such as a 640 × 400 photo, matches nothing and
// ends in the error.
Result<PngGuess> guess_png_mode(const IndexImage& picture) {
    const std::size_t w = picture.w, h = picture.h;
    for (std::size_t f = 8; f >= 2; --f)
        if (h == 200 * f && (w == 320 * f || w == 160 * f || w == 384 * f) && blocks_uniform(picture, f, f))
            return guess_png_mode(shrink_blocks(picture, f, f));
    if (w == 80 && h == 50) return PngGuess{picture, Mode::chunky80, std::nullopt, std::nullopt};
    if (w == 320 && h == 200) {
        // Comes before the test for doubled pixels, so a picture of doubled pixels that meets the
        // hires limit opens as hires.
        if (cells_within_colour_limit(picture, 8, 2, 0)) return PngGuess{picture, Mode::hires, std::nullopt, std::nullopt};
        bool pairs = true;
        // The width is even, so a pair can't reach from one row into the next.
        for (std::size_t i = 0; i + 1 < picture.pixels.size() && pairs; i += 2)
            pairs = picture.pixels[i] == picture.pixels[i + 1];
        if (pairs) return guess_png_mode(shrink_blocks(picture, 2, 1));
        return PngGuess{picture, Mode::hires16, std::nullopt,
                        "Its cells have more colors than hires gives: opened as hires-16."};
    }
    if (w == 160 && h == 200) {
        std::array<std::uint64_t, 16> counts{};
        for (const std::uint8_t p : picture.pixels) ++counts[p & 15];
        std::array<std::uint8_t, 16> order{};
        std::iota(order.begin(), order.end(), std::uint8_t{0});
        // The most used colours are tried first as the background, and the first that fits is
        // kept; the stable sort leaves equal counts in index order.
        std::stable_sort(order.begin(), order.end(), [&](std::uint8_t a, std::uint8_t b) { return counts[a] > counts[b]; });
        for (const std::uint8_t c : order)
            if (cells_within_colour_limit(picture, 4, 3, static_cast<ColourSet>(1u << c)))
                return PngGuess{picture, Mode::koala, c, std::nullopt};
        // Reached only when no background fits. A 4 × 8 cell holds four of these 2 × 4 blocks, so
        // cells of four colours with none in common to all end up here, shrunk to 80 × 50.
        if (blocks_uniform(picture, 2, 4)) return PngGuess{shrink_blocks(picture, 2, 4), Mode::chunky80, std::nullopt, std::nullopt};
        return PngGuess{picture, Mode::chunky160, std::nullopt,
                        "Its cells have more colors than Koala gives: opened as chunky 160 \u00d7 200."};
    }
    if (w > 0 && w <= 384 && h > 0 && h <= 200)
        return PngGuess{picture, Mode::hires16, std::nullopt, fmt::format("A {} \u00d7 {} picture: opened as hires-16.", w, h)};
    return std::unexpected(not_c64_size(w, h));
}

Result<PngReading> read_png(std::span<const std::uint8_t> file) {
    // Sizes are checked from the header and the note before the pixels are decoded, so a file
    // that can't be a C64 picture costs no more than its header.
    std::optional<Meta> note = read_png_note(file);
    // A file that doesn't start with a regular header skips these tests and is left to the
    // decoder.
    if (const auto size = png_header_size(file)) {
        if (note) {
            if (auto refused = refused_note_size(*note, size->first, size->second)) return std::unexpected(std::move(*refused));
        } else if (!could_be_c64_size(size->first, size->second)) {
            return std::unexpected(not_c64_size(size->first, size->second));
        }
    }
    // Covers the readers as well as the decoder, since both allocate by the picture's size.
    try {
        auto png = decoders::decode_png(file);
        if (!png) return std::unexpected(png.error());
        if (note) return read_with_note(*png, std::move(*note));
        return read_without_note(*png);
    } catch (const std::bad_alloc&) {
        return std::unexpected(EngineError::image(std::string(decoders::kNoMemoryForPicture)));
    }
}

} // namespace vardello
