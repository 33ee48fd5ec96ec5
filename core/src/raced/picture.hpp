#pragma once
// The result object of the raced modes (hires16, mixed, chunky160, chunky80, hires240): every
// pixel any colour, so nothing clashes; hand edits tied as the mode shows them (a mixed picture's
// chunky blocks, Hires 240's wide pixels); the data laid out for the mode's raced viewer, and that
// viewer. And the texts that describe the data for the export list and the assembly source.

#include <memory>
#include <string>
#include <vector>

#include "image/image.hpp"
#include "pipeline/converted_picture.hpp"
#include "pipeline/solve.hpp"
#include "prg/program.hpp"
#include "settings/settings.hpp"

namespace vardello {

class RacedModePicture final : public ConvertedPicture {
public:
    // `settings` normalised, of a raced mode; `indexes` at its working size.
    RacedModePicture(IndexImage indexes, const Settings& settings);

    const IndexImage& indexes() const override { return indexes_; }
    OptionalColour background() const override { return no_background(); }

    // mixed and hires240.
    bool ties_pixels() const override;
    // A mixed picture's edits spread over their chunky blocks; Hires 240's pixel pairs (the mixed
    // band's at 48 MHz) tied.
    void tie_edits(IndexImage& edits) const override;
    // A mixed picture's blocks made one colour; the same pairs tied.
    void tie_pixels(IndexImage& picture) const override;

    // The picture as it is, no clash cells, no report.
    RenderedPicture render(const IndexImage& shown) const override;
    bool shows_painted_colours() const override { return true; }
    // hires16 two pixels a byte by column pairs, chunky160 and chunky80 a byte a pixel column by
    // column, mixed in its chunks, hires240 squeezed then two a byte.
    Result<std::vector<std::uint8_t>> data(const IndexImage& shown) const override;
    // The raced viewer of the mode's clock.
    Result<C64Program> program(const IndexImage& shown) const override;

private:
    IndexImage indexes_;
    Settings settings_;
};

// The solved picture with its raced result object, made of its indexes and the settings.
SolvedPicture with_raced_picture(const Settings& settings, SolvedPicture solved);

// The raw data export's description in the export list.
std::string raced_data_description(const Settings& settings);
// The assembly source's comment on the data.
std::string raced_data_comment(const Settings& settings);

} // namespace vardello
