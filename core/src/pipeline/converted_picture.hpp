#pragma once
// The interface of a mode's result object, which every mode's solver makes: through it the
// document, the render and export commands, the exporters and the program generators use a
// mode's result without knowing the mode. Objects are immutable once their solver made them and
// are shared by reference count.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "image/image.hpp"
#include "settings/sprite_options.hpp"

namespace vardello {

// A generated C64 program; the program generation module defines it.
struct C64Program;

// A cell that can't be shown as painted, in the cell units of the mode that lists it.
struct ClashCell {
    std::uint32_t column = 0;
    std::uint32_t row = 0;

    bool operator==(const ClashCell&) const = default;
};

// What a picture looks like on the C64, the cells to outline, and the format's report object.
struct RenderedPicture {
    IndexImage picture;
    std::vector<ClashCell> clash;
    nlohmann::json report;
};

// The sprites a bitmap picture placed over or behind it (hiresspr, koalaspr), in the picture's
// order, with the id of each pin of the settings' list by pin index and the shared multicolours
// they were solved with.
struct SpritePlacement {
    std::span<const PlacedSprite> sprites;
    std::span<const std::uint32_t> pin_ids;
    ColourIndex d025 = 0;
    ColourIndex d026 = 0;
};

// What a solver chose that the picture's pixels don't say, for what takes the picture up again:
// the PNG note and freezing the conversion write it into settings, the sprite commands check and
// colour by it. Each member is present only for the pictures that have it.
struct SolvedChoices {
    std::optional<SpritePlacement> sprites;
    // A sprite sheet's colour roles.
    std::optional<SheetRoles> sheet;
    // A character picture's shared colours, $D021 first, none in the slots its kind doesn't use.
    std::optional<std::array<OptionalColour, 4>> shared_colours;
};

class ConvertedPicture {
public:
    virtual ~ConvertedPicture() = default;

    // The object as its concrete type, for the tests that look inside a mode's object; null when
    // the object is of another kind. What the engine needs of a kind it asks through the
    // operations below.
    template <class Picture>
    const Picture* as_any() const {
        return dynamic_cast<const Picture*>(this);
    }

    // The picture as solved.
    virtual const IndexImage& indexes() const = 0;
    // The picture's shared background colour, if it has one.
    virtual OptionalColour background() const = 0;

    // How the mode takes hand edits where one pixel stands for others (the mixed mode's chunky
    // blocks, Hires 240's wide pixels): whether it does, the edit layer spread over the pixels
    // each edit stands for, and the picture with hand edits laid over made what the mode shows.
    // The modes whose every pixel stands alone keep both as they are.
    virtual bool ties_pixels() const { return false; }
    virtual void tie_edits(IndexImage&) const {}
    virtual void tie_pixels(IndexImage&) const {}

    // Each of the following takes the picture to be shown: the solved indexes with the hand
    // edits applied (and tied), at the mode's size.
    // The picture as the render shows it, its clash cells and the mode's report.
    virtual RenderedPicture render(const IndexImage& shown) const = 0;
    // Whether render() shows the painted colours as they are, the cells that can't show them
    // outlined, rather than the colours the C64 shows for them.
    virtual bool shows_painted_colours() const { return false; }
    // The picture exactly as the C64 shows the mode's data: the painted one where render() already
    // shows that.
    virtual IndexImage shown_pixels(const IndexImage& shown) const { return shown; }
    // The format's own data bytes.
    virtual Result<std::vector<std::uint8_t>> data(const IndexImage& shown) const = 0;
    // The viewer program.
    virtual Result<C64Program> program(const IndexImage& shown) const = 0;

    // What the solver chose beyond the pixels; nothing for the pictures that keep no such choice.
    virtual SolvedChoices solved_choices() const { return {}; }
    // The cells of the shown picture over the mode's limit: its render's clash cells, unless the
    // picture lists others there too (a character picture also the glyphs its charset can't hold).
    virtual std::uint64_t cells_over_limit(const IndexImage&, const RenderedPicture& rendered) const {
        return rendered.clash.size();
    }
    // The bitmap alone, split from its sprites as render splits it; none for a picture without
    // sprites over a bitmap.
    virtual std::optional<IndexImage> bitmap_without_sprites(const IndexImage&) const { return std::nullopt; }
    // The CharPad project of a picture whose characters each keep one colour of their own (the
    // character modes), refused when one shows in two; none for the other pictures.
    virtual std::optional<Result<std::vector<std::uint8_t>>> charpad_project(const IndexImage&) const {
        return std::nullopt;
    }

protected:
    ConvertedPicture() = default;
    ConvertedPicture(const ConvertedPicture&) = default;
    ConvertedPicture& operator=(const ConvertedPicture&) = default;
};

// The background answer of the pictures that have no shared background (ECM logo, sprite
// sheet, SuperCPU, the raced modes).
inline OptionalColour no_background() { return std::nullopt; }

} // namespace vardello
