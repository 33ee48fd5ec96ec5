#pragma once
// Making a document, for a mode or from an opened C64 picture file, and its two caches: the
// converted picture, kept until a change makes it stale, and the framed source it starts from.

#include <cstdint>
#include <optional>
#include <vector>

#include "base/error.hpp"
#include "document/record.hpp"
#include "export/opened_file.hpp"

namespace vardello {

// A document of the mode's working size with no source, no edits, an empty sketch and no history.
Document document_new(Mode mode);

// A document for an opened C64 file: its mode, size, palette and the settings it carries; every
// pixel of the file is a hand edit when the file has the working size, and the file's picture
// is kept as the imported picture.
Document document_from_opened_picture(OpenedFile file);

// The cached conversion, made first when there is none. The base under hand edits painted on a
// refined conversion (and still under the same settings) is converted at quality best again.
// A failed conversion leaves none cached.
Result<const Conversion*> document_conversion(Document& document);

// The framed source for these settings, rebuilt first when missing or stale; null without a source.
const PreparedSource* document_prepared(Document& document, const NormalizedSettings& settings);

// The imported picture at the current working size; none without one.
std::optional<IndexImage> document_imported_layer(const Document& document);

struct TransparencyMask {
    // One byte a working pixel, 1 where the framed source covers less than half of it.
    std::vector<std::uint8_t> mask;
    std::size_t w = 0;
    std::size_t h = 0;
    std::size_t count = 0;
};

// The see-through mask of the framed source; none without a source.
std::optional<TransparencyMask> document_transparency_mask(Document& document);

} // namespace vardello
