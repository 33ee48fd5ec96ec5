#include "document/refine.hpp"

#include "convert/convert_picture.hpp"
#include "document/document.hpp"
#include "edits/overlay.hpp"

namespace vardello {
namespace {

bool has_refinement(Mode mode) {
    switch (mode) {
    case Mode::hires:
    case Mode::koala:
    case Mode::hiresfli:
    case Mode::koalafli:
    case Mode::afli:
    case Mode::fli:
    case Mode::koalascpu: return true;
    default: return false;
    }
}

} // namespace

bool document_refine_held(const Document& document) {
    return document.painted.settings && settings_eq(*document.painted.settings, document.settings) &&
           has_hand_edits(document.edits);
}

Result<bool> document_refine(Document& document) {
    if (document_refine_held(document)) return false;
    if (!has_refinement(document.settings.format) || document.settings.quality == Quality::best) return false;
    if (document.conversion && document.conversion->settings.quality == Quality::best) return false;
    Settings settings = document.settings;
    settings.quality = Quality::best;
    if (!document.source) return false;
    Result<Conversion> refined = convert_picture(settings, document_prepared(document, settings));
    if (!refined) return std::unexpected(std::move(refined.error()));
    document.conversion = std::move(*refined);
    return true;
}

void document_drop_refined(Document& document) {
    if (document.conversion && document.conversion->settings.quality == Quality::best &&
        document.settings.quality == Quality::fast) {
        document.conversion.reset();
    }
}

} // namespace vardello
