#pragma once
// Saving a document as a project file and opening one, with partial recovery of damaged members
// and a source picture that moved; the recovery copies' summary and its reader.

#include <optional>
#include <string>

#include "base/error.hpp"
#include "document/record.hpp"
#include "json/value.hpp"

namespace vardello {

// The project as it is written: indented JSON text without a final line break.
std::string project_text(const Document& document, const std::string& target,
                         const std::optional<json::Json>& recovery = std::nullopt);

// Writes the document at `target` atomically; a recovery copy passes its summary, and its source
// places are stored absolute. Changes nothing in the document. A source place whose stored text
// (each byte that isn't UTF-8 as U+FFFD) would be longer than the reader takes
// (json::kLongestPathText) is refused with a message that says so, before anything is written.
Result<void> write_project(const Document& document, const std::string& target,
                           const std::optional<json::Json>& recovery = std::nullopt);

// write_project, then the document's path is the target and it is no longer dirty. A document
// opened with members left out keeps the file it replaces first as "{target}.bak" (not when the
// save is refused).
Result<void> document_save_project(Document& document, const std::string& target);

struct OpenedProject {
    Document document;
    // The stored source text when no file was found at any place it names.
    std::optional<std::string> missing_source;
    // What was left out, in sentences joined with one space.
    std::optional<std::string> note;
};

Result<OpenedProject> read_project(const std::string& path);

// The `recovery` member of a recovery copy; none when it can't be read, is absent or is null.
std::optional<json::Json> read_recovery_meta(const std::string& path);

// The summary the autosave stores: "edits" (the pixels whose hand edit counts), "imported" (the
// opened file's name), "path" (the project path) and "source" (the source's name, or the text a
// project named for a lost one), each null when there is none.
json::Json recovery_summary(const Document& document);

// The text without its leading "couldn't read the picture: " parts.
std::string strip_picture_error_prefix(std::string_view text);

} // namespace vardello
