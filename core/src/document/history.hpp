#pragma once
// The document's undo history: pushing a step within the count and memory limits, applying a
// step either way, undo, redo, going to a position, the list the front end shows, settling a
// settings step that changed nothing, and joining two steps into one.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "document/record.hpp"

namespace vardello {

inline constexpr std::size_t kHistoryStepLimit = 500;
inline constexpr std::uint64_t kHistoryByteLimit = 536'870'912;
inline constexpr std::string_view kHistoryNoteText = "The oldest undo steps were let go to save memory.";

enum class StepDirection : std::uint8_t { forward, backward };

// The estimated bytes each step of a list (oldest first, as `undo` holds them) holds: 1,024 for
// the step, 8 a hand-edit change, 12 a sketch change, whole layers, and each shared source
// picture and selection mask once, at the newest step that holds it.
std::vector<std::uint64_t> history_step_estimates(std::span<const HistoryStep> steps);
// Their sum for the undo list.
std::uint64_t history_memory_estimate(const Document& document);

// Records the step: raises `revision`, empties redo, keeps at most 500 steps and, newest first,
// only the steps within `byte_limit` (always the newest); letting steps go for memory raises the
// history note once. Marks the document dirty.
void document_push_step(Document& document, HistoryStep step, std::uint64_t byte_limit = kHistoryByteLimit);

// Makes the document show the step's after (forward) or before (backward) state.
void document_apply_step(Document& document, const HistoryStep& step, StepDirection direction);

bool document_undo(Document& document);
bool document_redo(Document& document);
// Undoes or redoes until `done` steps are done or the list it needs is empty.
void document_goto(Document& document, std::uint64_t done);

struct HistoryEntry {
    std::string label;
    bool done = false;

    bool operator==(const HistoryEntry&) const = default;
};
// The steps in the order they were made: undo's, done, then redo's from the next to redo.
std::vector<HistoryEntry> document_history_list(const Document& document);

// Drops the newest step when it has this label and only a settings change that changed nothing
// (free placements compared within 1e-12 relative).
void document_settle(Document& document, std::string_view label);

// The two newest steps as one under the label, unless one of them replaced a whole layer.
void document_join_last_steps(Document& document, std::string label);

// The saved selections replaced by `selections` as one step.
void document_push_selections(Document& document, std::vector<SavedSelection> selections, std::string label);

// Another reference to a picture equal to `picture` that the step's source change holds.
SharedPicture step_find_picture(const HistoryStep& step, const DecodedPicture& picture);

// The note, once: a pending note is handed out and marked shown; otherwise none.
std::optional<std::string> document_take_history_note(Document& document);

} // namespace vardello
