#pragma once
// Each mode family's exports in one row: the files other C64 programs open that it offers, what
// the raw data's description says, the parts of its data offered alone, what the PNG and the C64
// program say of it, how the assembly data source lays its data out, and the writer of its own
// files and parts. The export list, the data source and the dispatcher ask the row of the
// picture's family; a new family is a new row (the table holds one a family, in `ModeFamily`
// order, or doesn't compile).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "export/data_layout.hpp"
#include "export/options.hpp"
#include "export/target_entry.hpp"
#include "image/image.hpp"
#include "pipeline/conversion.hpp"
#include "settings/catalogue.hpp"
#include "settings/settings.hpp"

namespace vardello {

// `picture` is the conversion's picture with the hand edits laid over it.
struct FamilyExports {
    ModeFamily family;
    // Whether a picture whose data fails (a charset that couldn't be fitted) offers nothing but
    // its PNGs.
    bool needs_its_data;
    // Its files for other C64 programs, first in the list.
    void (*standard_files)(const Conversion&, const IndexImage& picture, std::vector<ExportTarget>& out);
    // The raw data target's description.
    std::string (*data_description)(const Settings&);
    // The targets of its data's parts, after the raw data.
    void (*part_targets)(const Settings&, std::vector<ExportTarget>& out);
    // What the PNG's description says of opening it again.
    std::string_view png_reopens;
    // The C64 program's description.
    std::string (*program_description)(const Settings&);
    // The parts and notes of the assembly data source; `data` is the raw data.
    DataLayout (*source_layout)(const Settings&, std::span<const std::uint8_t> data);
    // One of its standard files or parts, by the id its list gives it.
    Result<std::vector<std::uint8_t>> (*write_own)(const Conversion&, const IndexImage& picture, std::string_view target,
                                                   const ExportOptions&);
};

const FamilyExports& family_exports(ModeFamily family);

// A sprite sheet 8 sprites across or one row high: its files' names keep no grid.
bool sheet_name_plain(std::uint64_t w, std::uint64_t h);

} // namespace vardello
