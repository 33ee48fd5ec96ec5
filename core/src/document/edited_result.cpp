#include "document/edited_result.hpp"

#include <algorithm>

#include "document/document.hpp"
#include "edits/render_view.hpp"

namespace vardello {

Result<RenderedPicture> document_edited_result(Document& document) {
    Result<const Conversion*> conversion = document_conversion(document);
    if (!conversion) return std::unexpected(std::move(conversion.error()));
    // The render reads the layer and copies it only where a mode rule rewrites it.
    const IndexImage& edits = document.edits;
    const bool edited = std::any_of(edits.pixels.begin(), edits.pixels.end(), [](std::uint8_t v) { return v != 255; });
    return render_view(**conversion, edited ? &edits : nullptr);
}

} // namespace vardello
