#include "document/edited_result.hpp"

#include "document/document.hpp"
#include "edits/overlay.hpp"
#include "edits/render_view.hpp"

namespace vardello {

Result<RenderedPicture> document_edited_result(Document& document) {
    Result<const Conversion*> conversion = document_conversion(document);
    if (!conversion) return std::unexpected(std::move(conversion.error()));
    // The render reads the layer and copies it only where a mode rule rewrites it.
    const IndexImage& edits = document.edits;
    return render_view(**conversion, has_hand_edits(edits) ? &edits : nullptr);
}

} // namespace vardello
