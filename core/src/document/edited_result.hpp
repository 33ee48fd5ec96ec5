#pragma once
// The document as the user sees it: its conversion with the hand edits laid over it.

#include "base/error.hpp"
#include "document/record.hpp"
#include "pipeline/converted_picture.hpp"

namespace vardello {

// Converts first when no conversion is cached; fails only with that conversion's error.
Result<RenderedPicture> document_edited_result(Document& document);

} // namespace vardello
