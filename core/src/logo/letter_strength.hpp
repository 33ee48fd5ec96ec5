#pragma once
// How much each pixel belongs to the letters of a charset logo: the shape that decides it
// (alpha, dark letters on light, light on dark), the mask of the black corners a free rotation
// leaves, the strength of every source pixel of the crop box, and its reduction to the working
// size by two box passes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "frame/window.hpp"
#include "image/image.hpp"
#include "image/picture_view.hpp"
#include "pipeline/conversion.hpp"
#include "settings/settings.hpp"

namespace vardello {

// One byte a source pixel, 1 where the pixel lies outside the turned picture: the exactly black
// run at either end of each row.
std::vector<std::uint8_t> ecm_outside_mask(const PictureView& source);

// "auto" resolved by the alpha plane's range, else by the median luma of the border.
EcmShape ecm_resolve_shape(const PictureView& source, const PictureView& alpha, EcmShape shape,
                           const std::vector<std::uint8_t>* outside);

// One strength 0-255 a pixel of the crop box (the frame rectangle's whole source pixels),
// with the rectangle moved into that box. An empty alpha view is no alpha plane.
struct EcmStrength {
    std::vector<float> values;
    std::size_t w = 0;
    std::size_t h = 0;
    FrameWindow rectangle;
};

EcmStrength ecm_letter_strength(const PictureView& source, const PictureView& alpha, const FrameWindow& frame,
                                std::array<std::uint8_t, 3> matte, EcmShape shape,
                                const std::vector<std::uint8_t>* outside);

// The strength at w × h: the rectangle's columns, then its rows, through box kernels, each pass
// rounded to whole values; pixels that show no part of the source get 0.
std::vector<float> ecm_resample_strength(const EcmStrength& strength, std::size_t w, std::size_t h);

// ecm_letter_strength and ecm_resample_strength in one, to the same values, without holding the
// crop box's strengths: each row's strengths are resampled across as soon as they are made.
std::vector<float> ecm_working_strength(const PictureView& source, const PictureView& alpha, const FrameWindow& frame,
                                        std::array<std::uint8_t, 3> matte, EcmShape shape,
                                        const std::vector<std::uint8_t>* outside, std::size_t w, std::size_t h);

} // namespace vardello
