#pragma once
// How the assembly data source lays a picture's data out: its parts, each under a label with a
// comment, and the notes on how the viewer uses them; the parts of the plain bitmaps' data.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vardello {

// One part of the data as the source describes it.
struct DataPart {
    std::string label;
    std::string comment;
    std::size_t size = 0;
    std::size_t per_line = 1; // values a directive line (1 when 0)
    // Written in groups of `group_size` bytes, each headed by "{group_label} {n}", when present.
    std::size_t group_size = 0;
    std::optional<std::string> group_label;

    bool operator==(const DataPart&) const = default;
};

// A part written in lines of `per_line` values; one in groups of `group` bytes, each headed by
// "{group_label} {n}".
DataPart data_part(std::string label, std::size_t size, std::size_t per_line, std::string comment);
DataPart grouped_data_part(std::string label, std::size_t size, std::size_t per_line, std::size_t group,
                           std::string group_label, std::string comment);

std::vector<DataPart> hires_data_parts();
std::vector<DataPart> koala_data_parts();

// The parts and notes of a mode's data, before they are fitted to the data.
struct DataLayout {
    std::vector<DataPart> parts;
    std::vector<std::string> notes;
};

} // namespace vardello
