#pragma once
// Opening a charset (.chr) and the raw data of the charset logo and the character modes: the
// picture each holds and the settings pieces it implies. Also the picture of a character map,
// which the CharPad reader shares.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "chars/codec.hpp"
#include "export/opened_file.hpp"

namespace vardello {

// Notes joined with one space; none when there are none.
std::optional<std::string> joined_notes(const std::vector<std::string>& notes);

// A glyph as one number: its 8 bytes little-endian, the top row in the lowest byte.
std::uint64_t glyph_value(std::span<const std::uint8_t> eight_bytes);

// A logo's glyph at a cell: a set bit colour 0 (ink), a clear one colour 1 (white).
void draw_logo_glyph(IndexImage& picture, std::size_t column, std::size_t row, std::uint64_t glyph);

// Cells row by row, `columns` a row; columns × 4 (multicolor) or × 8 pixels wide, rows × 8 high.
// A cell without its own colour shows colour 1 where its glyph asks for one.
IndexImage chars_cells_picture(const CharsStyle& style, std::span<const CellGlyph> cells, std::size_t columns,
                               std::size_t rows);

// Whether a non-zero glyph occurs twice (empty glyphs don't count).
bool has_repeated_glyph(std::span<const std::uint64_t> glyphs);

// A multicolor map's hires cell drawn in pairs: each bit pair becomes %11 when either bit is set.
std::uint64_t glyph_as_pairs(std::uint64_t bits);

// The settings of a charset logo opened from a file.
Ecm opened_logo_ecm(std::uint64_t limit, std::uint64_t reserved, EcmMode mode);

// A .chr: 8 bytes a glyph, 1 to 256 glyphs, with or without a 2-byte load address.
Result<OpenedFile> read_chr(std::span<const std::uint8_t> bytes);

// The charset logo's raw data: 512 or 2,048 bytes of charset, then columns × rows map bytes.
Result<OpenedFile> read_logo_data(std::span<const std::uint8_t> bytes, std::uint64_t columns, std::uint64_t rows);

// A character mode's raw data: charset, map, colours, $D021-$D024. kind: 0 hires, 1 multicolor,
// 2 ECM.
Result<OpenedFile> read_chars_data(std::span<const std::uint8_t> bytes, CharsKind kind, std::uint64_t columns,
                                   std::uint64_t rows);

} // namespace vardello
