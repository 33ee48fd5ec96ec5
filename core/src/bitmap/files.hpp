#pragma once
// The seven C64 bitmap picture files Vardello writes and opens: Koala Painter, Advanced Art
// Studio, Interpaint multicolor, Art Studio, Doodle!, Hi-Eddi and Interpaint hires.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bitmap/codec.hpp"
#include "image/image.hpp"

namespace vardello {

// One file format. Offsets count from the file's first byte (the load address is bytes 0-1).
struct BitmapFileFormat {
    std::string_view key; // also the export target id
    std::string_view name;
    std::span<const std::string_view> extensions; // lower case; the first is the one written
    std::string_view description;
    std::size_t size; // the whole file
    std::uint16_t load;
    std::size_t bitmap;
    std::size_t screen;
    std::optional<std::size_t> color_ram;
    std::optional<std::size_t> background;
    std::optional<std::size_t> border;
    bool multicolor;
};

// The table, in its fixed order: koala, ocp, ipt, art, doodle, hed, iph.
std::span<const BitmapFileFormat> bitmap_file_formats();
const BitmapFileFormat* bitmap_format_by_key(std::string_view key);
// "Koala Painter (.koa)", ... in table order.
std::vector<std::string> bitmap_format_labels();

// data: hires data (at least 9,000 bytes). Bytes no field covers are 0.
std::vector<std::uint8_t> write_hires_bitmap_file(const BitmapFileFormat& format, std::span<const std::uint8_t> data,
                                                  ColourIndex border);
std::vector<std::uint8_t> write_multicolor_bitmap_file(const BitmapFileFormat& format, const EncodedBitmap& encoded,
                                                       ColourIndex border);

// The row a file is by its size and load address, or by a near size and its extension
// (lower case, without the dot); none when nothing fits.
const BitmapFileFormat* identify_bitmap_file(std::span<const std::uint8_t> bytes, std::string_view extension);

struct BitmapFilePicture {
    IndexImage picture; // 320 x 200 hires, 160 x 200 multicolor
    OptionalColour background;
    OptionalColour border;
};
// The file must be one that identify_bitmap_file accepted for this row.
BitmapFilePicture read_bitmap_file(const BitmapFileFormat& format, std::span<const std::uint8_t> bytes);

} // namespace vardello
