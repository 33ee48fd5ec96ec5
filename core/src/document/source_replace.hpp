#pragma once
// Giving the document a source, exchanging it for another picture, or removing it, as one undo
// step. A picture the document or its history already holds is shared, and a free placement
// follows a source of another shape.

#include <optional>
#include <string>

#include "document/record.hpp"

namespace vardello {

// Replaces the source (none removes it); true when the free placement was refitted to a source
// of another shape. Hand edits, sketch, selections and the working size stay.
bool document_replace_source(Document& document, std::optional<SourcePicture> source, std::string label);

} // namespace vardello
