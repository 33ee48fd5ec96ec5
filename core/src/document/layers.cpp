/*
 * Changes the hand-edit layer and the sketch and records each change as an undo step. Three
 * readers turn packed bytes into pixel lists, which the painting functions check against the
 * layer, write directly, and pass on as before and after values through document_push_step. A call
 * that alters nothing pushes no step. Edits also update the painted state, which remembers the
 * settings and the conversion quality they were made on.
 */
#include "document/layers.hpp"

#include <algorithm>

#include "document/document.hpp"
#include "document/history.hpp"

namespace vardello {
namespace {

// Lowest byte first: 0x34, 0x12, 0, 0 gives 0x1234. The caller must supply at least four bytes.
std::uint32_t little_endian_u32(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Two states without settings are equal whatever their refined marks say.
bool painted_equal(const PaintedState& a, const PaintedState& b) {
    if (!a.settings && !b.settings) return true;
    return a.settings && b.settings && a.refined == b.refined && *a.settings == *b.settings;
}

} // namespace

std::vector<PaintPixel> paint_records(std::span<const std::uint8_t> body) {
    // A record is a four-byte index and one colour byte. An incomplete record at the end is
    // dropped: 12 bytes give two records.
    std::vector<PaintPixel> out(body.size() / 5);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto record = body.subspan(5 * i, 5);
        out[i] = {little_endian_u32(record), record[4]};
    }
    return out;
}

// A span is a four-byte first index, a two-byte count and then one colour for each pixel. The
// bytes 10 0 0 0, 3 0, 1 1 2 paint pixels 10, 11 and 12 in colours 1, 1 and 2. A cut-off span
// rejects the whole body, and a count of 0 is valid and adds nothing.
std::optional<std::vector<PaintPixel>> paint_spans(std::span<const std::uint8_t> body) {
    std::vector<PaintPixel> out;
    std::size_t at = 0;
    while (at < body.size()) {
        if (body.size() - at < 6) return std::nullopt;
        const std::uint64_t first = little_endian_u32(body.subspan(at, 4));
        const std::size_t count = std::size_t{body[at + 4]} | std::size_t{body[at + 5]} << 8;
        at += 6;
        // The sum is made in 64 bits so it cannot wrap. It may reach 2^32 itself, since the last
        // index is one less and still fits in 32 bits.
        if (body.size() - at < count || first + count > std::uint64_t{1} << 32) return std::nullopt;
        for (std::size_t k = 0; k < count; ++k) out.push_back({static_cast<std::uint32_t>(first + k), body[at + k]});
        at += count;
    }
    return out;
}

std::vector<SketchPixel> sketch_records(std::span<const std::uint8_t> body) {
    // Here a record has eight bytes: the index and four colour components, with alpha last.
    std::vector<SketchPixel> out(body.size() / 8);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto record = body.subspan(8 * i, 8);
        out[i] = {little_endian_u32(record), {record[4], record[5], record[6], record[7]}};
    }
    return out;
}

std::optional<BeforeAfter<PaintedState>> document_swap_painted(Document& document, PaintedState painted) {
    if (!painted.settings) painted.refined = false;
    if (painted_equal(document.painted, painted)) return std::nullopt;
    // The new state is copied into the pair first and only then moved into the document.
    BeforeAfter<PaintedState> pair{std::move(document.painted), painted};
    document.painted = std::move(painted);
    return pair;
}

void document_apply_edits(Document& document, std::string label, std::span<const PaintPixel> pixels) {
    std::vector<EditChange> changes;
    std::vector<std::uint8_t>& layer = document.edits.pixels;
    for (const PaintPixel& p : pixels) {
        // Pixels outside the layer are skipped and the rest are still painted.
        if (p.index >= layer.size()) continue;
        // 255 removes the edit and must stay intact; other values keep their low four bits, so 18
        // becomes 2.
        const std::uint8_t value = p.colour == 255 ? std::uint8_t{255} : static_cast<std::uint8_t>(p.colour & 15);
        // Compared with the layer as it is now, so a pixel listed twice records two linked
        // changes, the second starting from the first one's value.
        if (layer[p.index] == value) continue;
        changes.push_back({p.index, layer[p.index], value});
        layer[p.index] = value;
    }
    if (changes.empty()) return;

    bool refined;
    // A cached conversion tells directly whether the user painted over a better base than the
    // settings ask for. Without one, the earlier mark is carried over if it was made under the
    // same settings.
    if (document.conversion) {
        refined = document.conversion->settings.quality == Quality::best && document.settings->quality == Quality::fast;
    } else {
        refined = document.painted.settings && document.painted.refined &&
                  *document.painted.settings == document.settings;
    }
    std::optional<BeforeAfter<PaintedState>> painted = document_swap_painted(document, {document.settings, refined});

    HistoryStep step;
    step.label = std::move(label);
    step.edit_changes = std::move(changes);
    if (painted) step.painted = std::make_unique<BeforeAfter<PaintedState>>(std::move(*painted));
    document_push_step(document, std::move(step));
}

void document_paint_sketch(Document& document, std::string label, std::span<const SketchPixel> pixels) {
    std::vector<SketchChange> changes;
    SketchLayer& sketch = document.sketch;
    for (const SketchPixel& p : pixels) {
        if (p.index >= sketch.pixel_count()) continue;
        // Fully transparent colours are all stored as zeros, so erasing a blank pixel with 9, 9,
        // 9, 0 counts as no change.
        const Rgba value = p.rgba[3] == 0 ? Rgba{} : p.rgba;
        std::uint8_t* at = sketch.rgba.data() + 4 * std::size_t{p.index};
        const Rgba before{at[0], at[1], at[2], at[3]};
        if (before == value) continue;
        changes.push_back({p.index, before, value});
        std::copy(value.begin(), value.end(), at);
    }
    if (changes.empty()) return;
    HistoryStep step;
    step.label = std::move(label);
    step.sketch_changes = std::move(changes);
    document_push_step(document, std::move(step));
}

// Goes back to the imported picture where there is one, otherwise to a layer without edits. Only
// the differing pixels are passed to document_apply_edits, which records the step and does nothing
// for an empty list.
void document_clear_edits(Document& document, std::string label) {
    std::optional<IndexImage> base = document.imported ? document_imported_layer(document) : std::nullopt;
    if (!base) base = IndexImage(document.settings->w, document.settings->h, 255);
    const std::vector<std::uint8_t>& layer = document.edits.pixels;
    const std::size_t n = std::min(base->pixels.size(), layer.size());
    std::vector<PaintPixel> pixels;
    for (std::size_t i = 0; i < n; ++i) {
        if (base->pixels[i] != layer[i]) pixels.push_back({static_cast<std::uint32_t>(i), base->pixels[i]});
    }
    document_apply_edits(document, std::move(label), pixels);
}

void document_clear_sketch(Document& document, std::string label) {
    bool any = false;
    // Alpha is the fourth byte of each pixel, so the scan starts at 3, moves by 4 and stops at the
    // first visible pixel.
    for (std::size_t i = 3; i < document.sketch.rgba.size() && !any; i += 4) any = document.sketch.rgba[i] != 0;
    if (!any) return;
    HistoryStep step;
    step.label = std::move(label);
    // The old sketch moves into the step as its before side. The after side is left empty because
    // document_apply_step can build a blank sketch itself, so none has to be stored.
    step.sketch_swap = std::make_unique<std::pair<SketchLayer, std::optional<SketchLayer>>>(
        std::exchange(document.sketch, SketchLayer(document.settings->w, document.settings->h)), std::nullopt);
    document_push_step(document, std::move(step));
}

} // namespace vardello
