#pragma once
// The working picture a mode solver converts: the prepared source framed and resampled to the
// mode's working size, toned, and pulled back to the exact matte where the source does not
// cover the frame; the majority filter, which lets each working pixel take the palette colour
// most of its area shows; and the transparency of the framed source.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/image.hpp"
#include "pipeline/conversion.hpp"
#include "pipeline/prepared_source.hpp"

namespace vardello {

// The majority filter's result at the working size, row by row.
struct MajorityPicture {
    // Colour indexes 0-15.
    std::vector<std::uint8_t> indexes;
    // 1 where the working pixel counts as outside the source.
    std::vector<std::uint8_t> transparent;

    bool operator==(const MajorityPicture&) const = default;
};

// The working picture at w × h (the majority picture's palette colours under that filter).
RgbImage prepare_working_picture(const SolveContext& context, std::size_t w, std::size_t h);

// The majority filter's colour indexes and transparency flags at w × h.
MajorityPicture prepare_working_picture_majority(const SolveContext& context, std::size_t w, std::size_t h);

// The picture toned; where the framed source covers a pixel only partly, the matte is blended
// back in by the share it leaves uncovered. A neutral tone returns the picture untouched.
RgbImage tone_and_matte(const SolveContext& context, RgbImage picture);

// One flag a working pixel, 1 where it counts as outside the source.
std::vector<std::uint8_t> working_transparency(const SolveContext& context, std::size_t w, std::size_t h);

// The transparency flags at the settings' working size.
std::vector<std::uint8_t> framed_transparency_mask(const PreparedSource& prepared, const NormalizedSettings& settings);

// The frame coverage of the context's source over a w × h grid through the context's window.
std::vector<float> context_coverage(const SolveContext& context, std::size_t w, std::size_t h, Filter filter);

// Each colour index as its palette colour in floats.
RgbImage palette_picture(const std::vector<std::uint8_t>& indexes, std::size_t w, std::size_t h,
                         const Rgb16& palette);

} // namespace vardello
