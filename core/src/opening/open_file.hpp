#pragma once
// Opening a file that is already a C64 picture or Vardello's own data: its bytes and its name
// tried against each kind in a fixed order, content tests before name tests where the order
// puts them first, into one OpenedFile or a sentence on why not.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/error.hpp"
#include "export/opened_file.hpp"

namespace vardello {

// name: the file's name or path as the user gave it; only its last component counts.
Result<OpenedFile> open_file_contents(std::string_view name, std::span<const std::uint8_t> bytes);

// One of the seven C64 bitmap picture files by size, load address and extension; none otherwise.
std::optional<OpenedFile> open_bitmap_file(std::string_view extension, std::span<const std::uint8_t> bytes);

// "Not a picture file Vardello knows ({size} bytes): it opens ...".
std::string not_a_picture_text(std::size_t size);

} // namespace vardello
