/*
 * Turns a converted picture into the bytes of the one target asked for. A request passes two gates
 * first, the picture's size against the settings and the target against the list this picture can
 * have. The data, assembler and program targets are then built from the conversion's own picture
 * object, PNG goes to its writer, and an id none of the branches takes falls through to the mode
 * family's writer. An error met on the way comes back in the Result.
 */
#include "export/export_target.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/quoted_text.hpp"
#include "export/data_source.hpp"
#include "export/family_exports.hpp"
#include "export/png_export.hpp"
#include "export/targets.hpp"
#include "export/viewer_source.hpp"
#include "settings/catalogue.hpp"

namespace vardello {

namespace {

using Bytes = std::vector<std::uint8_t>;

std::unexpected<EngineError> refuse(std::string text) { return std::unexpected(EngineError::message(std::move(text))); }

} // namespace

std::vector<std::uint8_t> program_into_prg(const C64Program& program) { return program.prg; }

Result<std::vector<std::uint8_t>> export_target(const Conversion& conversion, const IndexImage& picture,
                                                std::string_view target, const ExportOptions& options) {
    const Settings& s = conversion.settings;
    // Compared before the list is made, so the later steps can take sizes from either the picture
    // or the settings.
    if (picture.w != s.w || picture.h != s.h)
        return refuse(fmt::format("the picture is {} \u00d7 {}, its settings {} \u00d7 {}", picture.w, picture.h, s.w, s.h));
    const std::vector<ExportTarget> targets = list_export_targets(conversion, picture);
    if (std::none_of(targets.begin(), targets.end(), [&](const ExportTarget& t) { return t.id == target; }))
        return refuse(fmt::format("{} isn't an export this picture can have", quoted_text(target)));

    if (target == "bin") return conversion.picture->data(picture);
    if (target == "asm") {
        Result<Bytes> data = conversion.picture->data(picture);
        if (!data) return data;
        // The tag may come with leading dots; the loop drops them, so ".abc" becomes "abc", and an
        // empty tag ends it at once.
        std::string kind = data_file_tag(conversion, *data);
        while (kind.starts_with('.')) kind.erase(0, 1);
        const std::string text = write_data_source(conversion, *data, kind, options.asm_);
        return Bytes(text.begin(), text.end());
    }
    if (target == "prg") {
        Result<C64Program> program = conversion.picture->program(picture);
        // The error is wrapped anew because this Result holds a program, not bytes.
        if (!program) return std::unexpected(program.error());
        return program_into_prg(*program);
    }
    if (target == "viewer-asm") {
        // Refused before the program is built, as no work could change the answer.
        if (options.asm_ == AsmDialect::ca65)
            return refuse("The viewer source is for KickAssembler or ACME: the assemblers it is checked with, byte for "
                          "byte (64tass and ca65 aren't).");
        Result<C64Program> program = conversion.picture->program(picture);
        if (!program) return std::unexpected(program.error());
        Result<std::string> text = write_viewer_source(conversion, *program, options.asm_, options.file);
        if (!text) return std::unexpected(text.error());
        return Bytes(text->begin(), text->end());
    }
    if (target == "png" || target == "png-screen") return export_png(conversion, picture, target == "png-screen", options);
    // The files and parts of the family's own.
    return family_exports(mode_info(s.format).exports.family).write_own(conversion, picture, target, options);
}

} // namespace vardello
