/*
 * Builds the descriptions of data parts, with the two plain bitmap layouts as fixed lists. The
 * order of a list is the order of the bytes, as offsets come from adding up the sizes.
 */
#include "export/data_layout.hpp"

namespace vardello {

DataPart data_part(std::string label, std::size_t size, std::size_t per_line, std::string comment) {
    // Group size 0 and no group label mark a part written in one run.
    return {std::move(label), std::move(comment), size, per_line, 0, std::nullopt};
}

DataPart grouped_data_part(std::string label, std::size_t size, std::size_t per_line, std::size_t group,
                           std::string group_label, std::string comment) {
    return {std::move(label), std::move(comment), size, per_line, group, std::move(group_label)};
}

std::vector<DataPart> hires_data_parts() {
    // 8,000 + 1,000 = 9,000 bytes, with the screen at offset 8,000.
    return {data_part("bitmap", 8'000, 16,
                      "the bitmap, cell by cell (8 bytes an 8 x 8 cell, 40 cells a row), bit 7 the leftmost pixel: 1 "
                      "the screen's high nybble, 0 its low nybble"),
            data_part("screen", 1'000, 40, "a byte a cell, row by row: its two colors")};
}

std::vector<DataPart> koala_data_parts() {
    // 8,000 + 1,000 + 1,000 + 1 = 10,001 bytes: screen at 8,000, colors at 9,000, background at
    // 10,000.
    return {data_part("bitmap", 8'000, 16,
                      "the bitmap, cell by cell (8 bytes a 4 x 8 cell, 40 cells a row), 4 pixels a byte, bits 7-6 the "
                      "leftmost: 00 background, 01 the screen's high nybble, 10 its low nybble, 11 color RAM"),
            data_part("screen", 1'000, 40, "a byte a cell, row by row: two of its colors (high, low nybble)"),
            data_part("colors", 1'000, 40, "color RAM, a byte a cell: its third color (low nybble)"),
            data_part("background", 1, 1, "the background color ($D021)")};
}

} // namespace vardello
