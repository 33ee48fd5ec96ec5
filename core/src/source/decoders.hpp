#pragma once
// The format decoders behind decode_picture. Each gives the picture as stored (8-bit RGBA) with
// the orientation the file records; decode_picture turns it upright.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace vardello::decoders {

// The largest single allocation a decoder may make for one picture.
inline constexpr std::uint64_t kMaxAllocation = std::uint64_t{512} << 20;

// The widest or tallest picture a decoder accepts: a row of millions of pixels within the
// allocation limit still costs every later step its width, for a picture no C64 screen shows.
inline constexpr std::uint64_t kMaxSide = std::uint64_t{1} << 24;

// The error of a picture whose decoding ran out of memory.
inline constexpr std::string_view kNoMemoryForPicture = "There is not enough memory to hold it";

struct StoredPicture {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int orientation = 1; // EXIF/TIFF orientation 1-8
};

// An Image error when a width x height buffer of bytes_per_pixel would pass the allocation limit,
// a side is longer than kMaxSide, or it holds no pixels; checked from the header before anything
// is allocated.
std::optional<EngineError> check_picture_size(std::uint64_t width, std::uint64_t height,
                                              std::uint64_t bytes_per_pixel);

Result<StoredPicture> decode_png(std::span<const std::uint8_t> bytes);
Result<StoredPicture> decode_jpeg(std::span<const std::uint8_t> bytes);
Result<StoredPicture> decode_gif(std::span<const std::uint8_t> bytes);
Result<StoredPicture> decode_webp(std::span<const std::uint8_t> bytes);
Result<StoredPicture> decode_tiff(std::span<const std::uint8_t> bytes);
Result<StoredPicture> decode_bmp(std::span<const std::uint8_t> bytes);

} // namespace vardello::decoders
