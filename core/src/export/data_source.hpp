#pragma once
// The assembly data source: a picture's own data bytes as byte directives under labels, for
// KickAssembler, ACME or 64tass / ca65, with a header that names the picture, states its data's
// kind on a "Vardello layout:" line, counts the bytes and lists the parts; and its reading back,
// so that such a file opens like the raw data it holds.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "export/options.hpp"
#include "pipeline/conversion.hpp"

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

std::vector<DataPart> hires_data_parts();
std::vector<DataPart> koala_data_parts();

// The parts and notes of the conversion's mode, before they are fitted to the data.
struct DataLayout {
    std::vector<DataPart> parts;
    std::vector<std::string> notes;
};
DataLayout data_source_layout(const Conversion& conversion, std::span<const std::uint8_t> data);

// The parts cut or grown so that they cover exactly `size` bytes: each at most what is left,
// none starting at the end, the last one taking the rest.
std::vector<DataPart> fit_data_parts(std::vector<DataPart> parts, std::size_t size);

// `kind` is the raw data file's tag without its dots (empty for hires and koala). Cannot fail.
std::string write_data_source(const Conversion& conversion, std::span<const std::uint8_t> data, std::string_view kind,
                              AsmDialect dialect);

struct DataSource {
    std::vector<std::uint8_t> bytes;
    std::string kind; // empty for "plain"
};
Result<DataSource> read_data_source(std::span<const std::uint8_t> text);

} // namespace vardello
