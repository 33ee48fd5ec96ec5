/*
 * Holds a solved picture and answers a request for a render, data or a program by encoding the
 * given indexes again. The stored layers are where the search starts and aren't changed by it, so
 * one call doesn't affect the next. The render turns the encoding into marks and a JSON report,
 * while data and program go through the same byte conversion.
 */
#include "scpu/picture.hpp"

#include <utility>

namespace vardello {

ClockUse scpu_clock_use() {
    ClockUse use;
    use.per_phi2 = 20;
    use.clock = "20 MHz (SuperCPU)";
    // In both rows the second and third counts add up to the first: 255915 + 143091 = 399006 and
    // 254320 + 79982 = 334302.
    use.pal = StandardUse{399006, 255915, 143091, 0};
    use.ntsc = StandardUse{334302, 254320, 79982, 0};
    use.whole = false;
    use.how =
        "The kernel holds raster lines 51-250 by construction: each line polls for the next, then writes $D021 once "
        "a phi2 cycle. From line 251 to line 50 the viewer only waits for the next frame. The SuperCPU runs from its "
        "own memory: the VIC slows only its I/O. Its 20 MHz isn't locked to phi2:               20.30 cycles a phi2 "
        "cycle on PAL, 19.56 on NTSC.";
    return use;
}

ScpuPicture::ScpuPicture(IndexImage indexes, ScpuLayers layers, const Rgb16& palette, Vic vic)
    : indexes_(std::move(indexes)), layers_(std::move(layers)), palette_(palette), vic_(vic) {}

ScpuEncoded ScpuPicture::encode(const IndexImage& shown) const {
    ensure(shown.w == kScpuWidth && shown.h == kScpuHeight && shown.pixels.size() == kScpuPixels,
           "a SuperCPU picture is 160 × 200");
    return scpu_encode_picture(shown.pixels, layers_, palette_, vic_);
}

RenderedPicture ScpuPicture::render(const IndexImage& shown) const {
    ScpuEncoded e = encode(shown);
    std::vector<ClashCell> clash;
    std::uint64_t unshown = 0;
    for (std::size_t y = 0; y < kScpuHeight; ++y)
        for (std::size_t c = 0; c < kScpuColumns; ++c) {
            // Three differing pixels in one cell add 3 to `unshown` but one entry to `clash`. The
            // entry's second number is a pixel line, 0-199, not a char row.
            bool marked = false;
            for (std::size_t p = 0; p < 4; ++p)
                if (e.unshown[y * kScpuWidth + c * 4 + p]) {
                    marked = true;
                    ++unshown;
                }
            if (marked) clash.push_back({static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(y)});
        }
    nlohmann::json edge = nlohmann::json::array();
    // One entry a line: column 0's background, or gray where a C64C's dot covers it.
    for (std::size_t y = 0; y < kScpuHeight; ++y)
        edge.push_back(vic_ == Vic::c64c && !scpu_badline(y) ? kScpuGrayDot : e.layers.backgrounds[y * kScpuColumns]);
    nlohmann::json badlines = nlohmann::json::array();
    for (std::size_t r = 0; r < kScpuCharRows; ++r) badlines.push_back(e.layers.backgrounds[r * 8 * kScpuColumns]);

    nlohmann::json report = nlohmann::json::object();
    report["kind"] = "koalascpu";
    report["edge"] = std::move(edge);
    report["badlines"] = std::move(badlines);
    report["unshown"] = unshown;
    report["bytes"] = kScpuDataSize;
    report["frame_use"] = clock_use_to_value(scpu_clock_use());
    IndexImage picture(kScpuWidth, kScpuHeight);
    // Empties e.shown, so nothing may read it after this.
    picture.pixels = std::move(e.shown);
    return RenderedPicture{std::move(picture), std::move(clash), std::move(report)};
}

Result<std::vector<std::uint8_t>> ScpuPicture::data(const IndexImage& shown) const {
    return encode_scpu_data(encode(shown).layers);
}

Result<C64Program> ScpuPicture::program(const IndexImage& shown) const {
    const std::vector<std::uint8_t> bytes = encode_scpu_data(encode(shown).layers);
    // The chips don't depend on vic_, which has its effect in the encoding alone.
    const std::array<ScpuChip, 2> chips = scpu_viewer_chips();
    return build_scpu_viewer(bytes, chips, 0, 0);
}

} // namespace vardello
