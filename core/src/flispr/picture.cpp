/*
 * Turns a solved FLI-with-sprites picture into what a caller can show, save or run. render, data
 * and program each work on the picture passed to them, not on the stored indexes_, and send it
 * through split first. The sprite colours, background and palette stay as they were at
 * construction, so an edited pixel changes the split but not the colours it is tried against. All
 * three read the same kind of split and keep nothing between calls.
 */
#include "flispr/picture.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "flispr/encode.hpp"
#include "flispr/program.hpp"
#include "viewers/usage.hpp"

namespace vardello {

// chips_ is a span, so the chip table isn't copied and must outlive this object: program reads it
// long after construction.
FliSpritesPicture::FliSpritesPicture(IndexImage indexes, const Rgb16& palette,
                                     const std::array<ColourIndex, kSpriteBandCount>& owns, OptionalColour background,
                                     const std::array<ColourIndex, 2>& shared, FliSpritesKind kind,
                                     std::span<const FliSpritesChip> chips)
    : indexes_(std::move(indexes)), palette_(palette), owns_(owns), background_(background), shared_(shared),
      kind_(kind), chips_(chips) {}

// The width must match the kind because render finds columns and lines from a flat pixel index
// with this same width.
FliSpritesSplit FliSpritesPicture::split(const IndexImage& shown) const {
    const std::size_t w = kind_ == FliSpritesKind::koala ? 160 : 320;
    ensure(shown.w == w && shown.h == 200 && shown.pixels.size() == w * 200, "an FLI-with-sprites picture of the mode's size");
    return split_fli_sprites(shown.pixels, kind_ == FliSpritesKind::koala, shared_, owns_, background_, palette_);
}

// The bands are the same for both kinds. Only the wording on priority differs, in step with the
// $D01B value that the viewer sets.
SpritePlanSummary fli_sprites_line_use(FliSpritesKind kind) {
    const SpriteBands& bands = sprite_bands();
    std::vector<SpriteSpan> spans;
    std::size_t bug_bands = 0;
    for (const FliSpriteBand& band : bands) {
        spans.push_back({band.top, static_cast<std::uint64_t>(kSpriteBandLines)});
        bug_bands += band.sprite == 0 ? 1 : 0;
    }
    return sprite_line_use(kFliSpriteCount, spans, 200,
                           {fmt::format("sprite 0: x 0-23, in front, covering the FLI bug ({} bands)", bug_bands),
                            fmt::format("sprites 1-6: double width, {}, for more colors ({} bands)",
                                        kind == FliSpritesKind::koala ? "in front of the bitmap"
                                                                      : "behind the bitmap's foreground pixels",
                                        bands.size() - bug_bands),
                            fmt::format("every sprite multicolor and double height, used again every {} lines with its own color",
                                        kSpriteBandLines)});
}

RenderedPicture FliSpritesPicture::render(const IndexImage& shown) const {
    FliSpritesSplit parts = split(shown);
    const bool koala = kind_ == FliSpritesKind::koala;
    const std::size_t w = koala ? 160 : 320, cell = koala ? 4 : 8;

    std::vector<std::uint8_t> marked(40 * 100, 0);
    std::uint64_t unshown = 0;
    for (std::size_t i = 0; i < parts.unshown.size(); ++i) {
        if (parts.unshown[i] == 0) continue;
        ++unshown;
        marked[(i % w) / cell * 100 + (i / w) / 2] = 1;
    }
    std::vector<ClashCell> clash;
    for (std::size_t k = 0; k < marked.size(); ++k)
        if (marked[k]) clash.push_back({static_cast<std::uint32_t>(k / 100), static_cast<std::uint32_t>(k % 100)});

    static constexpr char kHex[] = "0123456789abcdef";
    const std::vector<std::uint8_t> layer = fli_layer_pixels(parts.layers, background_);
    std::string bitmap(layer.size(), '0');
    for (std::size_t i = 0; i < layer.size(); ++i) bitmap[i] = kHex[layer[i] & 15];


    nlohmann::json bands = nlohmann::json::array();
    for (const FliSpriteBand& band : sprite_bands()) bands.push_back(nlohmann::json::array({band.sprite, band.top}));
    nlohmann::json report = nlohmann::json::object();
    report["kind"] = koala ? "koala" : "hires";
    report["shared"] = nlohmann::json::array({shared_[0], shared_[1]});
    report["owns"] = owns_;
    report["bands"] = std::move(bands);
    report["bg"] = background_ ? nlohmann::json(*background_) : nlohmann::json(nullptr);
    report["unshown"] = unshown;
    report["bytes"] = koala ? kFliSpritesMulticolorDataBytes : kFliSpritesHiresDataBytes;
    report["bitmap"] = std::move(bitmap);
    report["sprite_use"] = sprite_plan_json(fli_sprites_line_use(kind_));
    // The array holds hires first and multicolor second, so this index must follow the order in
    // fli_sprites_frame_use.
    report["frame_use"] = fli_sprites_frame_use()[koala ? 1 : 0];
    IndexImage picture(w, 200);
    picture.pixels = std::move(parts.shown);
    return RenderedPicture{std::move(picture), std::move(clash), std::move(report)};
}

Result<std::vector<std::uint8_t>> FliSpritesPicture::data(const IndexImage& shown) const {
    return fli_sprites_data_bytes(split(shown).layers, shared_, owns_, background_);
}

Result<C64Program> FliSpritesPicture::program(const IndexImage& shown) const {
    // First shared colour in the low byte, second in the high byte: 5 and 11 give $0B05. The
    // viewer writes the low byte to $D025 and the high one to $D026. With no background chosen,
    // $D021 gets 0.
    const auto shared = static_cast<std::uint16_t>(shared_[0] | (shared_[1] << 8));
    return build_fli_sprites_viewer(split(shown).layers, shared, owns_, background_.value_or(0), chips_);
}

} // namespace vardello
