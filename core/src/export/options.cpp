/*
 * Limits the PNG enlargement and maps the export options to their JSON keys through a table built
 * on first use.
 */
#include "export/options.hpp"

#include <algorithm>

#include "settings/settings_json.hpp"

namespace vardello {

std::uint64_t clamped_png_scale(std::uint64_t scale) { return std::clamp<std::uint64_t>(scale, 1, 8); }

} // namespace vardello

namespace vardello::json {

const RecordDescription<ExportOptions>& Record<ExportOptions>::description() {
    // `asm` is a C++ keyword, so only the JSON key can carry that name and the field is `asm_`.
    static const Member<ExportOptions> members[] = {
        member<&ExportOptions::scale>("scale"),
        member<&ExportOptions::aspect>("aspect"),
        member<&ExportOptions::border>("border"),
        member<&ExportOptions::asm_>("asm"),
        member<&ExportOptions::file>("file"),
    };
    static const RecordDescription<ExportOptions> d{"ExportOptions", members};
    return d;
}

} // namespace vardello::json
