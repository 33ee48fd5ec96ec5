/*
 * Saves, fetches, renames and deletes the document's named selections. A change is made on a copy
 * of the list, which is then handed with a label to document_push_selections, so the document's
 * own list isn't edited here. Errors and requests that would change nothing return before that
 * call and leave no undo step. Names are matched with selection_names_equal, and the first match
 * in list order is used.
 */
#include "document/selections.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/given_name.hpp"
#include "base/quoted_text.hpp"
#include "document/history.hpp"

namespace vardello {
namespace {

std::vector<SavedSelection>::const_iterator find_named(const std::vector<SavedSelection>& list, std::string_view name) {
    return std::find_if(list.begin(), list.end(),
                        [&](const SavedSelection& s) { return selection_names_equal(s.name, name); });
}

} // namespace

// The length is tested on the name as given, before it is normalised. The mask is turned into a
// selection before the list is searched, so a bad mask is reported whether or not the name exists.
Result<bool> document_save_selection(Document& document, std::string_view name, std::uint64_t w, std::uint64_t h,
                                     std::uint64_t fx, std::uint64_t fy, std::span<const std::uint8_t> mask) {
    if (given_name_too_long(name)) return std::unexpected(EngineError::message(given_name_too_long_text("selection")));
    Result<std::string> normalized = normalize_selection_name(name);
    if (!normalized) return std::unexpected(std::move(normalized.error()));
    Result<SavedSelection> selection = selection_from_mask(*normalized, w, h, fx, fy, mask);
    if (!selection) return std::unexpected(std::move(selection.error()));
    std::vector<SavedSelection> list = document.selections;
    const auto found = find_named(list, *normalized);
    std::string label;
    if (found != list.end()) {
        // Nothing would change, so no step is pushed.
        if (selections_identical(*found, *selection)) return false;
        label = fmt::format("Update selection \u201c{}\u201d", *normalized);
        // The update replaces the whole entry but keeps its place in the list.
        list[static_cast<std::size_t>(found - list.begin())] = std::move(*selection);
    } else {
        label = fmt::format("Save selection \u201c{}\u201d", *normalized);
        list.push_back(std::move(*selection));
    }
    document_push_selections(document, std::move(list), std::move(label));
    return true;
}

// An absent result means that no name matched. The name is compared as given, without normalising
// it first.
std::optional<std::vector<std::uint8_t>> document_selection_mask(const Document& document, std::string_view name,
                                                                 std::uint64_t w, std::uint64_t h, std::uint64_t fx,
                                                                 std::uint64_t fy) {
    const auto found = find_named(document.selections, name);
    if (found == document.selections.end()) return std::nullopt;
    return selection_mask_at(*found, w, h, fx, fy);
}

bool document_delete_selection(Document& document, std::string_view name) {
    const auto found = find_named(document.selections, name);
    if (found == document.selections.end()) return false;
    // The label quotes the stored name, which may be spelled differently from the one asked for.
    std::string label = fmt::format("Delete selection \u201c{}\u201d", found->name);
    std::vector<SavedSelection> list = document.selections;
    // The iterator belongs to the document's list, so its offset is carried over to the copy;
    // erasing with the iterator itself would be undefined.
    list.erase(list.begin() + (found - document.selections.begin()));
    document_push_selections(document, std::move(list), std::move(label));
    return true;
}

// A name clash is tested before the selection is looked up, so renaming a missing selection to a
// name in use reports the clash.
Result<bool> document_rename_selection(Document& document, std::string_view name, std::string_view new_name) {
    if (given_name_too_long(new_name)) return std::unexpected(EngineError::message(given_name_too_long_text("selection")));
    Result<std::string> normalized = normalize_selection_name(new_name);
    if (!normalized) return std::unexpected(std::move(normalized.error()));
    const std::vector<SavedSelection>& selections = document.selections;
    const auto taken = std::find_if(selections.begin(), selections.end(), [&](const SavedSelection& s) {
        // Entries matching the old name are left out of the clash test, so a selection can be
        // renamed to another spelling that compares equal to its own name.
        return selection_names_equal(s.name, *normalized) && !selection_names_equal(s.name, name);
    });
    if (taken != selections.end()) {
        return std::unexpected(EngineError::message(fmt::format("There's already a selection called {}.", taken->name)));
    }
    const auto found = find_named(selections, name);
    if (found == selections.end()) {
        return std::unexpected(EngineError::message(fmt::format("No selection called {}.", quoted_text(name))));
    }
    // An exact comparison, unlike the lookups: a new spelling of an equal name is still a change
    // and gets its step.
    if (found->name == *normalized) return false;
    std::string label = fmt::format("Rename selection \u201c{}\u201d to \u201c{}\u201d", found->name, *normalized);
    std::vector<SavedSelection> list = selections;
    list[static_cast<std::size_t>(found - selections.begin())].name = *normalized;
    document_push_selections(document, std::move(list), std::move(label));
    return true;
}

} // namespace vardello
