/*
 * Turns an edited picture into what the mode can really show, and from there into a report, raw
 * data or a viewer program. Each of the three calls runs the whole rebuild again from its argument
 * with the stored palette, background and kind, and changes nothing in the object, so they need no
 * order among themselves.
 */
#include "fli/picture.hpp"

#include "fli/program.hpp"
#include "fli/rebuild.hpp"

namespace vardello {
namespace {

RebuiltFli rebuild(const IndexImage& picture, FliKind kind, OptionalColour background, const Rgb16& palette) {
    const std::size_t w = fli_full_width(kind) - fli_bug_width(kind);
    ensure(picture.w == w && picture.h == kFliLines && picture.pixels.size() == w * kFliLines,
           "an FLI picture not of the mode's size");
    return fli_data_from_picture(picture.pixels, kind, background, palette);
}

} // namespace

// The chip table is held as a span, not copied, so it must outlive the picture.
FliPicture::FliPicture(IndexImage indexes, const Rgb16& palette, OptionalColour background, FliKind kind,
                       std::span<const FliViewerChip> chips)
    : indexes_(std::move(indexes)), palette_(palette), background_(background), kind_(kind), chips_(chips) {}

RenderedPicture FliPicture::render(const IndexImage& shown) const {
    RebuiltFli rebuilt = rebuild(shown, kind_, background_, palette_);
    const std::size_t w = rebuilt.shown.w;
    const std::size_t cw = fli_cell_width(kind_);
    // The picture leaves out the bug's three cells, so clash column 0 is the screen's fourth cell:
    // 296 / 8 and 148 / 4 both give 37.
    const std::size_t columns = w / cw;

    std::vector<ClashCell> clash;
    std::uint64_t unshown = 0;
    for (std::size_t y = 0; y < kFliLines; ++y) {
        // Marks start afresh on each line, so five unshown pixels in one cell's line add 5 to the
        // count but one clash cell.
        std::vector<bool> marked(columns, false);
        for (std::size_t x = 0; x < w; ++x) {
            if (rebuilt.unshown[y * w + x] == 0) continue;
            ++unshown;
            marked[x / cw] = true;
        }
        for (std::size_t c = 0; c < columns; ++c)
            if (marked[c]) clash.push_back({static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(y)});
    }

    // The first call in the process builds and times both viewers, so the first render can take
    // longer than later ones.
    const FliFrameUse& frame_use = fli_viewer_frame_use();
    const bool multicolor = kind_ == FliKind::multicolor_fli;
    nlohmann::json report = nlohmann::json::object();
    report["kind"] = multicolor ? "fli" : "afli";
    report["bg"] = background_ ? nlohmann::json(*background_) : nlohmann::json(nullptr);
    report["unshown"] = unshown;
    report["bytes"] = fli_data_size(kind_);
    report["frame_use"] = multicolor ? frame_use.fli : frame_use.afli;
    return RenderedPicture{std::move(rebuilt.shown), std::move(clash), std::move(report)};
}

Result<std::vector<std::uint8_t>> FliPicture::data(const IndexImage& shown) const {
    return fli_data_bytes(rebuild(shown, kind_, background_, palette_).data);
}

Result<C64Program> FliPicture::program(const IndexImage& shown) const {
    return build_fli_viewer(rebuild(shown, kind_, background_, palette_).data, 0, chips_);
}

} // namespace vardello
