#pragma once
// The document record: the one open picture with its settings, source, opened C64 file, hand
// edits, sketch, saved selections, caches and undo history. Pictures that history steps may
// hold too are shared by reference count and never changed once made.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "image/image.hpp"
#include "pipeline/conversion.hpp"
#include "pipeline/prepared_source.hpp"
#include "savedsel/selection.hpp"
#include "settings/normalize.hpp"
#include "settings/settings.hpp"
#include "source/source.hpp"

namespace vardello {

using SharedPicture = std::shared_ptr<const DecodedPicture>;
using SharedIndexImage = std::shared_ptr<const IndexImage>;

struct SourcePicture {
    // The file name the picture came from.
    std::string name;
    std::optional<std::string> path;
    SharedPicture picture;
};

// Two sources are equal when their decoded pictures are (the translucent flag aside).
bool same_decoded_picture(const DecodedPicture& a, const DecodedPicture& b);

struct ImportedPicture {
    // The file's picture is at their working size.
    NormalizedSettings settings;
    // Empty until the command layer fills in the opened file's name.
    std::string name;
    std::string read_as;
    std::optional<std::string> path;
    SharedIndexImage picture;
};

// The source a project names that was missing or unreadable when it was opened.
struct LostSource {
    std::string name;
    std::vector<std::string> paths;
    std::optional<std::string> why;

    bool operator==(const LostSource&) const = default;
};

// Free RGBA colours, four bytes a pixel in R, G, B, A order; all four 0 = empty, and every
// stored pixel is either empty or has A != 0.
struct SketchLayer {
    std::vector<std::uint8_t> rgba;
    std::size_t w = 0;
    std::size_t h = 0;

    SketchLayer() = default;
    SketchLayer(std::size_t width, std::size_t height) : rgba(width * height * 4, 0), w(width), h(height) {}
    std::size_t pixel_count() const { return rgba.size() / 4; }

    bool operator==(const SketchLayer&) const = default;
};

using Rgba = std::array<std::uint8_t, 4>;

// The settings the hand edits were last painted under, and whether on a refined conversion
// (made at quality best while the settings say fast).
struct PaintedState {
    std::optional<NormalizedSettings> settings;
    bool refined = false;
};

struct EditChange {
    std::uint32_t index = 0;
    std::uint8_t before = 0;
    std::uint8_t after = 0;

    bool operator==(const EditChange&) const = default;
};

struct SketchChange {
    std::uint32_t index = 0;
    Rgba before{};
    Rgba after{};

    bool operator==(const SketchChange&) const = default;
};

template <class T>
using BeforeAfter = std::pair<T, T>;

// One undo step: both sides of everything the change touched. Large members that most steps
// lack are held behind pointers, so that the undo list's own slots stay small.
struct HistoryStep {
    std::string label;
    std::unique_ptr<BeforeAfter<NormalizedSettings>> settings;
    std::vector<EditChange> edit_changes;
    std::vector<SketchChange> sketch_changes;
    // Whole layers replaced.
    std::optional<BeforeAfter<IndexImage>> edits_swap;
    // An absent after: an empty sketch of the working size in force when it is redone.
    std::unique_ptr<std::pair<SketchLayer, std::optional<SketchLayer>>> sketch_swap;
    std::optional<BeforeAfter<std::vector<SavedSelection>>> selections;
    std::optional<BeforeAfter<std::optional<SourcePicture>>> source;
    std::unique_ptr<BeforeAfter<PaintedState>> painted;
    std::unique_ptr<BeforeAfter<std::optional<LostSource>>> source_lost;
};

// Whether "The oldest undo steps were let go to save memory." is still to be shown.
enum class HistoryNote : std::uint8_t { not_raised, pending, shown };

struct Document {
    // settings->w × settings->h is the working size.
    NormalizedSettings settings;
    std::optional<ImportedPicture> imported;
    // Made from the current settings (under the painted-quality rule), source and prepared.
    std::optional<Conversion> conversion;
    PaintedState painted;
    // 255 = no hand edit, else a colour index; always the working size.
    IndexImage edits;
    SketchLayer sketch;
    std::vector<SavedSelection> selections;
    // Oldest first.
    std::vector<HistoryStep> undo;
    // The last element is the next to redo.
    std::vector<HistoryStep> redo;
    std::optional<SourcePicture> source;
    std::optional<std::string> path;
    std::optional<LostSource> source_lost;
    std::optional<PreparedSource> prepared;
    // Steps pushed since the document was made; never lowered.
    std::uint64_t revision = 0;
    bool dirty = false;
    // Opened from a project with members left out: the first save over an existing file keeps
    // that file's bytes beside it as "{file}.bak".
    bool left_out_members = false;
    HistoryNote history_note = HistoryNote::not_raised;
};

} // namespace vardello
