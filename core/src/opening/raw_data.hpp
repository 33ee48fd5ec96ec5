#pragma once
// Reading back the raw data files the bin export writes ("{stem}{tag}.bin", no load address):
// the tag in the name and the byte count tell the mode, its size and what else the bytes alone
// can't.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/error.hpp"
#include "export/opened_file.hpp"

namespace vardello {

// c × r pixels from bytes column by column: pixel (x, y) is byte x·r + y, low 4 bits.
IndexImage index_image_from_byte_columns(std::span<const std::uint8_t> bytes, std::size_t columns, std::size_t rows);

// An OpenedFile with only the mode, the picture and how it was read.
OpenedFile opened_data_picture(Mode mode, IndexImage picture, std::string read_as);

// Not data of a kind this application writes: the caller tries its other formats.
struct NotThisKind {};
using DataReading = std::variant<OpenedFile, NotThisKind>;

// tag: the name's inner extension, lower case, without its dot ("kfli", "hires16-320x200").
Result<DataReading> open_data_file(std::span<const std::uint8_t> data, std::string_view tag);

} // namespace vardello
