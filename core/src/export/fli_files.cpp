#include "export/fli_files.hpp"

#include <array>

namespace vardello {

namespace {

const std::array<FliFileFormat, 3> kFormats = {{
    {"afl", "AFLI (.afl)", "afl",
     "Hires FLI as AFLI: load address $4000, 16,385 bytes (eight screens, the bitmap at $6000). Other viewers show "
     "garbage or nothing in the left 24 pixels (the FLI bug).",
     16385, 0x4000, FliKind::hires_afli},
    {"fli", "FLI Designer (.fli)", "fli",
     "Multicolor FLI as FLI Designer saves it: load address $3C00, 17,409 bytes (color RAM, eight screens, the "
     "bitmap). It has no background color: viewers show black.",
     17409, 0x3C00, FliKind::multicolor_fli},
    {"bml", "Blackmail FLI (.bml)", "bml",
     "Multicolor FLI as Blackmail FLI: load address $3B00, 17,474 bytes (a background color for each line, color "
     "RAM, eight screens, the bitmap).",
     17474, 0x3B00, FliKind::multicolor_fli},
}};

} // namespace

std::span<const FliFileFormat> fli_file_formats() { return kFormats; }

const FliFileFormat* fli_file_format_by_key(std::string_view key) {
    for (const FliFileFormat& f : kFormats)
        if (f.key == key) return &f;
    return nullptr;
}

std::vector<std::string> fli_file_format_names() {
    std::vector<std::string> names;
    for (const FliFileFormat& f : kFormats) names.emplace_back(f.name);
    return names;
}

} // namespace vardello
