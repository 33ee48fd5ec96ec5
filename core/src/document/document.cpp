/*
 * Builds documents and fills their two lazy caches, the conversion and the prepared source. Both
 * ways of making a document go through document_for_settings, which sizes the layers from the
 * normalized settings. Later, document_conversion asks document_prepared for its input and keeps
 * the result in the document until other code resets it. The functions returning pointers hand out
 * addresses inside the document, so a pointer is good only until that cache is rebuilt or dropped.
 */
#include "document/document.hpp"

#include <algorithm>
#include <utility>

#include "colour/palette.hpp"
#include "convert/convert_picture.hpp"
#include "document/rescale.hpp"
#include "pipeline/working_picture.hpp"
#include "settings/catalogue.hpp"
#include "settings/normalize.hpp"

namespace vardello {
namespace {

Document document_for_settings(const Settings& settings) {
    Document document;
    document.settings = normalize_settings(settings);
    // The layers take their size from the normalized settings, not from the ones passed in, which
    // may hold 0 as in document_new. The value 255 marks a pixel without a hand edit.
    document.edits = IndexImage(document.settings->w, document.settings->h, 255);
    document.sketch = SketchLayer(document.settings->w, document.settings->h);
    return document;
}

} // namespace

const PreparedSource* document_prepared(Document& document, const NormalizedSettings& settings) {
    if (!document.source || !document.source->picture) return nullptr;
    if (!document.prepared || !prepared_source_is_current(*document.prepared, settings)) {
        // The old preparation is moved out and handed to prepare_source, so the cache is empty
        // while the new one is being built.
        std::optional<PreparedSource> previous = std::exchange(document.prepared, std::nullopt);
        document.prepared = prepare_source(document.source->picture, settings, std::move(previous));
    }
    return &*document.prepared;
}

Document document_new(Mode mode) {
    Settings settings = settings_default();
    settings.format = mode;
    settings.w = 0;
    settings.h = 0;
    return document_for_settings(settings);
}

Document document_from_opened_picture(OpenedFile file) {
    Settings settings = settings_default();
    settings.format = file.format;
    settings.w = file.picture.w;
    settings.h = file.picture.h;
    if (file.palette) {
        const PaletteTable& table = palette_table();
        // A palette equal to one of the first two table entries is stored by name; other colours
        // are carried along as a custom palette.
        if (*file.palette == table[0].rgb) {
            settings.palette = "colodore";
        } else if (*file.palette == table[1].rgb) {
            settings.palette = "pepto";
        } else {
            settings.palette = "custom";
            settings.custom_palette = Palette{*file.palette};
        }
    }
    // Assigned even when the file has none, unlike the optional values below, which leave the
    // default in place when absent.
    settings.cells.bg = file.bg;
    if (file.reserve) settings.cells.reserve = file.reserve;
    if (file.sheet) settings.sprites = std::move(*file.sheet);
    if (file.ks) settings.ks = std::move(*file.ks);
    if (file.chars) settings.chars = *file.chars;
    if (file.ecm) settings.ecm = *file.ecm;
    if (file.mixed) settings.mixed = *file.mixed;
    if (file.clock) settings.clock = *file.clock;

    Document document = document_for_settings(settings);
    const Settings& s = document.settings.get();
    // Normalizing may have changed the size. The pixels are taken only if size and count still
    // fit; otherwise the layer stays at 255 throughout.
    if (s.w == file.picture.w && s.h == file.picture.h && file.picture.pixels.size() == s.w * s.h) {
        document.edits.pixels = std::move(file.picture.pixels);
    }
    // The imported picture is a copy of the edit layer, so this must come after the pixels have
    // been moved in. document_clear_edits later goes back to this copy.
    document.imported = ImportedPicture{document.settings, "", std::move(file.read_as), std::nullopt,
                                        std::make_shared<const IndexImage>(document.edits)};
    return document;
}

Result<const Conversion*> document_conversion(Document& document) {
    if (document.conversion) return &*document.conversion;
    NormalizedSettings settings = document.settings;
    // Only the local copy of the settings is raised to best. The document's settings keep their
    // own quality, so the two can differ, and the quality really used is read from the
    // conversion's settings.
    if (document.painted.settings && document.painted.refined && *document.painted.settings == settings) {
        settings = settings.with_quality(Quality::best);
    }
    Result<Conversion> conversion = convert_picture(settings, document_prepared(document, settings));
    // Nothing is cached on failure, so the next call tries the conversion again.
    if (!conversion) return std::unexpected(std::move(conversion.error()));
    document.conversion = std::move(*conversion);
    return &*document.conversion;
}

std::optional<IndexImage> document_imported_layer(const Document& document) {
    if (!document.imported || !document.imported->picture) return std::nullopt;
    const ImportedPicture& imported = *document.imported;
    const Settings& is = imported.settings.get();
    const Settings& s = document.settings.get();
    // A plain copy is right only if the settings then and now agree and the stored picture itself
    // has that size; otherwise it is refitted.
    if (is.w == s.w && is.h == s.h && mode_info(is.format).px == mode_info(s.format).px &&
        imported.picture->w == s.w && imported.picture->h == s.h) {
        return *imported.picture;
    }
    return fit_imported_layer(*imported.picture, imported.settings, document.settings);
}

std::optional<TransparencyMask> document_transparency_mask(Document& document) {
    if (!document.source) return std::nullopt;
    // Also null when there is a source without a decoded picture, which gives no mask either.
    const PreparedSource* prepared = document_prepared(document, document.settings);
    if (!prepared) return std::nullopt;
    TransparencyMask out;
    out.mask = framed_transparency_mask(*prepared, document.settings);
    out.w = document.settings->w;
    out.h = document.settings->h;
    out.count = static_cast<std::size_t>(std::count(out.mask.begin(), out.mask.end(), std::uint8_t{1}));
    return out;
}

} // namespace vardello
