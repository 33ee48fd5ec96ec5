#pragma once
// Refining: the picture converted once more at the best quality, for the modes that have a
// slower, better solver, kept in the document's cache without changing the settings; held back
// while hand edits painted on the picture shown now exist.

#include "base/error.hpp"
#include "document/record.hpp"

namespace vardello {

// Hand edits painted under the current settings hold the picture they were painted on.
bool document_refine_held(const Document& document);

// True when a refined conversion was made and cached; false when there is nothing to refine.
// A failed conversion leaves the cache as it was.
Result<bool> document_refine(Document& document);

// Drops a cached refined conversion the settings don't ask for.
void document_drop_refined(Document& document);

} // namespace vardello
