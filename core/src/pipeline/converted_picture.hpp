#pragma once
// The interface of a mode's result object, which every mode's solver makes: through it the
// document, the render and export commands, the exporters and the program generators use a
// mode's result without knowing the mode. Objects are immutable once their solver made them and
// are shared by reference count.

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "image/image.hpp"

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

class ConvertedPicture {
public:
    virtual ~ConvertedPicture() = default;

    // The object as its concrete type, for the few callers that need it (the character-mode
    // exporters); null when the object is of another kind.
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

protected:
    ConvertedPicture() = default;
    ConvertedPicture(const ConvertedPicture&) = default;
    ConvertedPicture& operator=(const ConvertedPicture&) = default;
};

// The background answer of the pictures that have no shared background (ECM logo, sprite
// sheet, SuperCPU, the raced modes).
inline OptionalColour no_background() { return std::nullopt; }

} // namespace vardello
