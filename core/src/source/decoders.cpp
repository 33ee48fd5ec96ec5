/*
 * Decides from a picture's sides and pixel size whether a decoder may allocate its buffer, and
 * words the refusal if not.
 */
#include "source/decoders.hpp"

#include <fmt/format.h>

namespace vardello::decoders {

std::optional<EngineError> check_picture_size(std::uint64_t width, std::uint64_t height,
                                              std::uint64_t bytes_per_pixel) {
    // Zero sides must go first, because the size test below divides by the width.
    if (width == 0 || height == 0)
        return EngineError::image(fmt::format("The picture has no pixels ({} \u00d7 {})", width, height));
    if (width > kMaxSide)
        return EngineError::image(fmt::format("The picture is too wide: {} pixels, more than the limit of {}", width, kMaxSide));
    if (height > kMaxSide)
        return EngineError::image(fmt::format("The picture is too tall: {} pixels, more than the limit of {}", height, kMaxSide));
    // Bounded step by step, so no product can wrap.
    const bool too_large = width > kMaxAllocation || bytes_per_pixel > kMaxAllocation ||
                           width * bytes_per_pixel > kMaxAllocation ||
                           height > kMaxAllocation / (width * bytes_per_pixel);
    // At 4 bytes a pixel, 20000 × 10000 has rows of 80000 bytes; the limit holds 6710 of them, so
    // a height of 10000 is refused.
    if (too_large)
        return EngineError::image(fmt::format(
            "The picture is too large: {} \u00d7 {} pixels need more than the limit of 512 MiB for one allocation",
            width, height));
    return std::nullopt;
}

} // namespace vardello::decoders
