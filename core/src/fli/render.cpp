/*
 * Paints FLI data as palette indexes at the full width, then cuts the bug's columns from each line
 * to get the mode's picture. A pixel outside the bug is looked up on its own from its bitmap
 * value, its cell's screen pair, the colour RAM and the background, so no line depends on another.
 */
#include "fli/render.hpp"

#include "base/parallel.hpp"

namespace vardello {

std::vector<std::uint8_t> render_fli_layers(const FliData& data) {
    const FliKind kind = data.kind;
    const std::size_t w = fli_full_width(kind);
    const std::size_t cw = fli_cell_width(kind);
    const std::size_t bug = fli_bug_width(kind);
    ensure(data.pixel_bits.size() >= w * kFliLines, "FLI data with fewer pixel bits than its picture has pixels");
    ensure(data.screens.size() == kFliLines * kFliCellColumns, "FLI data without 8,000 screen pairs");
    ensure(!data.colour_ram || data.colour_ram->size() == kFliCells, "FLI data with a colour RAM not of 1,000 cells");
    const std::uint8_t bg = data.background.value_or(0);
    constexpr std::uint8_t kBugColour = 15;

    std::vector<std::uint8_t> full(w * kFliLines);
    // A line writes just its own w entries of `full`, which is why the lines can be painted in
    // parallel.
    parallel::for_each_index(kFliLines, [&](std::size_t y) {
        const FliPair* pairs = &data.screens[fli_screen_line(y) * kFliCellColumns];
        const std::uint8_t* bits = &data.pixel_bits[y * w];
        std::uint8_t* out = &full[y * w];
        for (std::size_t x = 0; x < w; ++x) {
            const std::uint8_t v = bits[x];
            const FliPair p = pairs[x / cw];
            if (kind == FliKind::hires_afli) {
                out[x] = x < bug ? kBugColour : (v != 0 ? p.upper : p.lower);
                continue;
            }
            if (x < bug) {
                out[x] = v != 0 ? kBugColour : bg;
                continue;
            }
            switch (v & 3) {
            case 0: out[x] = bg; break;
            case 1: out[x] = p.upper; break;
            case 2: out[x] = p.lower; break;
            default:
                out[x] = data.colour_ram ? (*data.colour_ram)[(y / 8) * kFliCellColumns + x / cw] : std::uint8_t{0};
                break;
            }
        }
    });
    return full;
}

std::vector<std::uint8_t> fli_strip_bug_columns(FliKind kind, std::span<const std::uint8_t> full) {
    const std::size_t w = fli_full_width(kind);
    const std::size_t bug = fli_bug_width(kind);
    // With a length that isn't a whole number of lines, the last insert would read past the end.
    // An empty picture passes and gives an empty result.
    ensure(full.size() % w == 0, "a full-width FLI picture of part of a line");
    std::vector<std::uint8_t> out;
    out.reserve(full.size() / w * (w - bug));
    for (std::size_t start = 0; start < full.size(); start += w)
        out.insert(out.end(), full.begin() + static_cast<std::ptrdiff_t>(start + bug),
                   full.begin() + static_cast<std::ptrdiff_t>(start + w));
    return out;
}

IndexImage fli_data_to_picture(const FliData& data) {
    IndexImage picture;
    picture.w = fli_full_width(data.kind) - fli_bug_width(data.kind);
    picture.h = kFliLines;
    picture.pixels = fli_strip_bug_columns(data.kind, render_fli_layers(data));
    return picture;
}

} // namespace vardello
