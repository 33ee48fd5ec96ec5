#include "fli/rebuild.hpp"

#include <limits>

#include "base/parallel.hpp"
#include "colour/metric.hpp"
#include "fli/render.hpp"

namespace vardello {
namespace {

// The colours of a set of pixels with their counts, most frequent first, equal counts by the
// lower colour.
struct ColourList {
    std::array<std::uint8_t, 16> colour{};
    std::array<float, 16> count{};
    std::size_t size = 0;
};

ColourList colour_list(const std::array<std::uint32_t, 16>& counts) {
    ColourList list;
    for (std::uint8_t c = 0; c < 16; ++c) {
        if (counts[c] == 0) continue;
        // Insertion after every entry with at least this count keeps equal counts in colour order.
        std::size_t at = list.size;
        while (at > 0 && list.count[at - 1] < static_cast<float>(counts[c])) {
            list.colour[at] = list.colour[at - 1];
            list.count[at] = list.count[at - 1];
            --at;
        }
        list.colour[at] = c;
        list.count[at] = static_cast<float>(counts[c]);
        ++list.size;
    }
    return list;
}

// The best pair of the list's entries (i, j), i <= j, by the summed cost of each entry's count
// times min(its distance to either colour, its floor); a later pair must be strictly cheaper.
struct EntryPairChoice {
    std::size_t i = 0;
    std::size_t j = 0;
    float cost = 0.0f;
};

template <class Floor>
EntryPairChoice best_pair(const ColourList& list, const FliDistances& dist, Floor floor) {
    EntryPairChoice best{0, 0, std::numeric_limits<float>::infinity()};
    for (std::size_t i = 0; i < list.size; ++i)
        for (std::size_t j = i; j < list.size; ++j) {
            const auto& di = dist[list.colour[i]];
            const auto& dj = dist[list.colour[j]];
            float cost = 0.0f;
            for (std::size_t k = 0; k < list.size; ++k) {
                const std::uint8_t ck = list.colour[k];
                cost += list.count[k] * std::min(std::min(di[ck], dj[ck]), floor(k));
            }
            if (cost < best.cost) best = {i, j, cost};
        }
    return best;
}

// The pixel lines a screen line stands for: itself, or 196-199 for line 196.
std::size_t last_pixel_line(std::size_t l) { return l == kFliLastScreenLine ? kFliLines - 1 : l; }

} // namespace

FliDistances fli_distance_table(const Rgb16& palette) {
    const std::array<Lab, 16> lab = palette_to_lab(palette);
    FliDistances dist{};
    for (std::size_t i = 0; i < 16; ++i)
        for (std::size_t j = 0; j < 16; ++j) dist[i][j] = lab_distance(lab[i], lab[j]);
    return dist;
}

std::array<FliPair, kFliCellColumns> afli_line_pairs(std::span<const std::uint8_t> full, std::size_t l,
                                                     const FliDistances& dist) {
    constexpr std::size_t w = 320;
    ensure(full.size() == w * kFliLines && l <= kFliLastScreenLine, "an AFLI screen line outside the picture");
    std::array<FliPair, kFliCellColumns> pairs{};
    for (std::size_t c = 0; c < kFliCellColumns; ++c) {
        if (c < kFliBugCells) {
            pairs[c] = {15, 15};
            continue;
        }
        std::array<std::uint32_t, 16> counts{};
        for (std::size_t y = l; y <= last_pixel_line(l); ++y)
            for (std::size_t x = 8 * c; x < 8 * c + 8; ++x) ++counts[full[y * w + x] & 0x0F];
        const ColourList list = colour_list(counts);
        const EntryPairChoice best = best_pair(list, dist, [](std::size_t) { return std::numeric_limits<float>::infinity(); });
        // The list's earlier colour is the lower one: the colour of the 0 bits.
        pairs[c] = {list.colour[best.j], list.colour[best.i]};
    }
    return pairs;
}

FliCellColours fli_cell_colours(std::span<const std::uint8_t> full, std::size_t n, ColourIndex background,
                                const FliDistances& dist) {
    constexpr std::size_t w = 160;
    ensure(full.size() == w * kFliLines && n < kFliCells, "an FLI cell outside the picture");
    ensure(background < 16, "an FLI background colour of 16 or more");
    const std::size_t r = n / kFliCellColumns;
    const std::size_t c = n % kFliCellColumns;
    const std::size_t first = 8 * r;
    const std::size_t end = std::min<std::size_t>(first + 8, kFliLastScreenLine + 1);
    FliCellColours out;
    if (c < kFliBugCells) {
        out.pairs.assign(end - first, FliPair{0, 0});
        return out;
    }

    std::vector<ColourList> lists;
    lists.reserve(end - first);
    for (std::size_t l = first; l < end; ++l) {
        std::array<std::uint32_t, 16> counts{};
        for (std::size_t y = l; y <= last_pixel_line(l); ++y)
            for (std::size_t x = 4 * c; x < 4 * c + 4; ++x) ++counts[full[y * w + x] & 0x0F];
        lists.push_back(colour_list(counts));
    }

    // The colour RAM colour with the least total, the lower colour on equal totals. The cell's most
    // frequent colour other than the background is tried first: its total is usually the least
    // or close to it, and every later colour stops as soon as its running total can't win.
    std::array<float, 16> frequency{};
    for (const ColourList& list : lists)
        for (std::size_t k = 0; k < list.size; ++k) frequency[list.colour[k]] += list.count[k];
    frequency[background] = -1.0f;
    std::uint8_t first_try = 0;
    for (std::uint8_t m = 1; m < 16; ++m)
        if (frequency[m] > frequency[first_try]) first_try = m;

    float best_total = std::numeric_limits<float>::infinity();
    std::uint8_t best_m = 16;
    std::vector<FliPair> pairs(lists.size());
    for (std::size_t trial = 0; trial <= 16; ++trial) {
        if (trial > 0 && trial - 1 == first_try) continue;
        const std::uint8_t m = trial == 0 ? first_try : static_cast<std::uint8_t>(trial - 1);
        // Costs are never negative, so a running total past the best (or equal to it, for a
        // higher colour) can't win any more.
        const auto beats = [&](float total) { return total < best_total || (total == best_total && m < best_m); };
        float total = 0.0f;
        bool lost = false;
        for (std::size_t line = 0; line < lists.size(); ++line) {
            const ColourList& list = lists[line];
            if (list.size == 0) {
                pairs[line] = {background, background};
                continue;
            }
            // The background and the candidate colour RAM colour are there for every pixel.
            std::array<float, 16> floor{};
            for (std::size_t k = 0; k < list.size; ++k)
                floor[k] = std::min(dist[list.colour[k]][background], dist[list.colour[k]][m]);
            const EntryPairChoice best = best_pair(list, dist, [&](std::size_t k) { return floor[k]; });
            // Here the list's earlier colour is the upper one: the colour of the %01 pairs.
            pairs[line] = {list.colour[best.i], list.colour[best.j]};
            total += best.cost;
            if (!beats(total)) {
                lost = true;
                break;
            }
        }
        if (!lost && beats(total)) {
            best_total = total;
            best_m = m;
            out.colour_ram = m;
            out.pairs = pairs;
        }
    }
    return out;
}

void fli_pixel_values(std::span<const std::uint8_t> full, std::size_t y, const FliData& data, const FliDistances& dist,
                      std::span<std::uint8_t> out) {
    const FliKind kind = data.kind;
    const std::size_t w = fli_full_width(kind);
    const std::size_t cw = fli_cell_width(kind);
    const std::size_t bug = fli_bug_width(kind);
    ensure(full.size() == w * kFliLines && y < kFliLines && out.size() == w, "an FLI pixel line outside the picture");
    ensure(data.screens.size() == kFliLines * kFliCellColumns, "FLI data without 8,000 screen pairs");
    ensure(!data.colour_ram || data.colour_ram->size() == kFliCells, "FLI data with a colour RAM not of 1,000 cells");
    const FliPair* pairs = &data.screens[fli_screen_line(y) * kFliCellColumns];
    const std::uint8_t* line = &full[y * w];
    const std::uint8_t bg = data.background.value_or(0);
    for (std::size_t x = 0; x < w; ++x) {
        if (x < bug) {
            out[x] = 0;
            continue;
        }
        // The data's colours are below 16 by contract; the mask keeps a broken one inside the table.
        const auto& dv = dist[line[x] & 0x0F];
        const FliPair p = pairs[x / cw];
        if (kind == FliKind::hires_afli) {
            out[x] = dv[p.upper & 0x0F] < dv[p.lower & 0x0F] ? 1 : 0;
            continue;
        }
        const std::uint8_t ram = data.colour_ram ? (*data.colour_ram)[(y / 8) * kFliCellColumns + x / cw] : 0;
        const std::array<std::uint8_t, 4> options = {bg, p.upper, p.lower, ram};
        std::uint8_t value = 0;
        for (std::uint8_t o = 1; o < 4; ++o)
            if (dv[options[o] & 0x0F] < dv[options[value] & 0x0F]) value = o;
        out[x] = value;
    }
}

RebuiltFli fli_data_from_picture(std::span<const std::uint8_t> picture, FliKind kind, OptionalColour background,
                                 const Rgb16& palette) {
    const std::size_t w = fli_full_width(kind);
    const std::size_t bug = fli_bug_width(kind);
    const std::size_t shown_w = w - bug;
    ensure(picture.size() == shown_w * kFliLines, "an FLI picture not of the mode's size");
    const FliDistances dist = fli_distance_table(palette);
    const bool multicolor = kind == FliKind::multicolor_fli;
    const std::uint8_t bg = background.value_or(0);
    ensure(bg < 16, "an FLI background colour of 16 or more");

    std::vector<std::uint8_t> full(w * kFliLines, multicolor ? bg : std::uint8_t{15});
    for (std::size_t y = 0; y < kFliLines; ++y)
        for (std::size_t x = 0; x < shown_w; ++x) full[y * w + bug + x] = picture[y * shown_w + x] & 0x0F;

    FliData data;
    data.kind = kind;
    data.screens.resize(kFliLines * kFliCellColumns);
    if (multicolor) {
        data.background = bg;
        data.colour_ram = std::vector<ColourIndex>(kFliCells, 0);
        const std::vector<FliCellColours> cells =
            parallel::map(kFliCells, [&](std::size_t n) { return fli_cell_colours(full, n, bg, dist); });
        for (std::size_t n = 0; n < kFliCells; ++n) {
            const std::size_t r = n / kFliCellColumns;
            const std::size_t c = n % kFliCellColumns;
            (*data.colour_ram)[n] = cells[n].colour_ram;
            for (std::size_t k = 0; k < cells[n].pairs.size(); ++k) data.screens[(8 * r + k) * kFliCellColumns + c] = cells[n].pairs[k];
        }
    } else {
        parallel::for_each_index(kFliLastScreenLine + 1, [&](std::size_t l) {
            const auto pairs = afli_line_pairs(full, l, dist);
            std::copy(pairs.begin(), pairs.end(), data.screens.begin() + static_cast<std::ptrdiff_t>(l * kFliCellColumns));
        });
    }
    // Lines 197-199 show line 196's pairs.
    for (std::size_t y = kFliLastScreenLine + 1; y < kFliLines; ++y)
        std::copy_n(data.screens.begin() + static_cast<std::ptrdiff_t>(kFliLastScreenLine * kFliCellColumns),
                    kFliCellColumns, data.screens.begin() + static_cast<std::ptrdiff_t>(y * kFliCellColumns));

    data.pixel_bits.resize(w * kFliLines);
    parallel::for_each_index(kFliLines, [&](std::size_t y) {
        fli_pixel_values(full, y, data, dist, std::span<std::uint8_t>(data.pixel_bits).subspan(y * w, w));
    });

    RebuiltFli out;
    out.shown = fli_data_to_picture(data);
    out.unshown.resize(picture.size());
    for (std::size_t i = 0; i < picture.size(); ++i) out.unshown[i] = (picture[i] & 0x0F) != out.shown.pixels[i] ? 1 : 0;
    out.data = std::move(data);
    return out;
}

} // namespace vardello
