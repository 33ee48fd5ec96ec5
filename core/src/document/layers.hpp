#pragma once
// Painting the two layers the user draws on: hand edits (C64 colour indexes that the mode's cell
// rules then show) and the free-colour sketch, each stroke one undo step when it changed
// anything; clearing both; and the settings the hand edits were painted under.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "document/record.hpp"

namespace vardello {

struct PaintPixel {
    std::uint32_t index = 0;
    // 255 takes the hand edit away; any other value paints its low 4 bits.
    std::uint8_t colour = 0;
};

struct SketchPixel {
    std::uint32_t index = 0;
    // A = 0 erases the pixel.
    Rgba rgba{};
};

// The records of a "paint" (5 bytes: 32-bit little-endian index, colour) or "sketch_paint"
// (8 bytes: index, R, G, B, A) body; a trailing partial record is ignored.
std::vector<PaintPixel> paint_records(std::span<const std::uint8_t> body);
std::vector<SketchPixel> sketch_records(std::span<const std::uint8_t> body);

// A "paint" body of spans, for strokes whose pixels come in runs of consecutive indexes (a fill):
// each span the first index (32-bit little-endian), how many pixels follow (16-bit little-endian),
// then that many colours, one byte each, the pixels in the order sent. Null when a span runs past
// the body's end or past the last 32-bit index.
std::optional<std::vector<PaintPixel>> paint_spans(std::span<const std::uint8_t> body);

// Indexes outside the layer are skipped, and so are pixels that already hold the value.
void document_apply_edits(Document& document, std::string label, std::span<const PaintPixel> pixels);
void document_paint_sketch(Document& document, std::string label, std::span<const SketchPixel> pixels);

// The hand edits back to the opened file's picture, or to none; an ordinary paint step.
void document_clear_edits(Document& document, std::string label);
void document_clear_sketch(Document& document, std::string label);

// Sets the painted state; the (before, after) pair for a step, or none when it is unchanged.
std::optional<BeforeAfter<PaintedState>> document_swap_painted(Document& document, PaintedState painted);

} // namespace vardello
