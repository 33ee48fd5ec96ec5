/*
 * Makes a best-quality conversion and caches it in the document while the settings stay at their
 * own quality. That mismatch, best in the cache and fast in the settings, is what later identifies
 * a refined conversion to drop.
 */
#include "document/refine.hpp"

#include "convert/convert_picture.hpp"
#include "document/document.hpp"
#include "edits/overlay.hpp"
#include "settings/catalogue.hpp"

namespace vardello {

bool document_refine_held(const Document& document) {
    return document.painted.settings && *document.painted.settings == document.settings &&
           has_hand_edits(document.edits);
}

Result<bool> document_refine(Document& document) {
    if (document_refine_held(document)) return false;
    if (!mode_info(document.settings->format).refines || document.settings->quality == Quality::best) return false;
    // The cache already holds a best-quality conversion, so converting again would gain nothing.
    if (document.conversion && document.conversion->settings.quality == Quality::best) return false;
    if (!document.source) return false;
    const NormalizedSettings settings = document.settings.with_quality(Quality::best);
    Result<Conversion> refined = convert_picture(settings, document_prepared(document, settings));
    if (!refined) return std::unexpected(std::move(refined.error()));
    // Replaced after the conversion has succeeded, so an error leaves the old one in place.
    document.conversion = std::move(*refined);
    return true;
}

void document_drop_refined(Document& document) {
    if (document.conversion && document.conversion->settings.quality == Quality::best &&
        document.settings->quality == Quality::fast) {
        document.conversion.reset();
    }
}

} // namespace vardello
