#pragma once
// The user's picture before framing: decoding, alpha, compositing over the matte.

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "image/image.hpp"

namespace vardello {

// The source picture as the document keeps it: 8-bit RGBA, row by row from the top, upright.
struct DecodedPicture {
    std::vector<std::uint8_t> pixels; // width * height * 4 bytes: R, G, B, A
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool translucent = false; // some pixel's A is below 255

    bool operator==(const DecodedPicture&) const = default;
};

// Decodes a whole picture file held in memory. The format is told from the content alone (PNG,
// JPEG, GIF's first frame, WebP, TIFF, BMP); the recorded EXIF orientation is applied.
Result<DecodedPicture> decode_picture(std::span<const std::uint8_t> bytes);

// Whether decode_picture failed because no decoder here reads that format (unrecognised bytes, or
// a format recognised but not supported), not because the picture is damaged.
bool is_unsupported_picture_format(const EngineError& error);

// Reads the whole file (a regular file of at most 512 MiB) and decodes it.
Result<DecodedPicture> decode_picture_file(const std::filesystem::path& path);

// The picture's alpha as grey triples (A, A, A) on the 0-255 scale.
RgbImage alpha_picture(const DecodedPicture& picture);

// The picture over the matte colour, blended on the gamma-encoded values; float sRGB 0-255.
RgbImage composite_over_matte(const DecodedPicture& picture, std::array<std::uint8_t, 3> matte);

} // namespace vardello
