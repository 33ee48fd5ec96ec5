// Every kind of edit, undone to the start and redone to the end, meets the pictures, layers,
// selections and settings recorded after each step byte for byte, with any number of threads.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/parallel.hpp"
#include "decoded_fixture.hpp"
#include "document/bake.hpp"
#include "document/document.hpp"
#include "document/edited_result.hpp"
#include "document/history.hpp"
#include "document/layers.hpp"
#include "document/recolor.hpp"
#include "document/selections.hpp"
#include "document/settings_change.hpp"
#include "document/source_replace.hpp"
#include "settings/catalogue.hpp"
#include "settings/normalize.hpp"

namespace vardello {
namespace {

struct Record {
    IndexImage shown;
    IndexImage edits;
    SketchLayer sketch;
    std::vector<SavedSelection> selections;
    Settings settings;
};

Record record_of(Document& d) {
    const Result<RenderedPicture> shown = document_edited_result(d);
    if (!shown) throw std::runtime_error(engine_error_display(shown.error()));
    return {shown->picture, d.edits, d.sketch, d.selections, d.settings.get()};
}

void expect_same(const Record& a, const Record& b, const std::string& where) {
    SCOPED_TRACE(where);
    EXPECT_EQ(a.shown, b.shown);
    EXPECT_EQ(a.edits, b.edits);
    EXPECT_EQ(a.sketch, b.sketch);
    ASSERT_EQ(a.selections.size(), b.selections.size());
    for (std::size_t i = 0; i < a.selections.size(); ++i) EXPECT_TRUE(selections_identical(a.selections[i], b.selections[i]));
    EXPECT_TRUE(settings_eq(a.settings, b.settings));
}

SourcePicture fixture_source(const char* name) {
    return {name, std::nullopt, std::make_shared<const DecodedPicture>(testing::decoded_fixture(name))};
}

Document document_for(Mode mode) {
    Settings s = settings_default();
    s.format = mode;
    s.w = 0;
    s.h = 0;
    if (mode == Mode::mixed) s.clock = Clock::mhz48;
#ifdef VARDELLO_SANITIZED
    s.w = 64;
    s.h = 24;
#endif
    Document d = document_new(mode);
    d.settings = normalize_settings(s);
    d.edits = IndexImage(d.settings->w, d.settings->h, 255);
    d.sketch = SketchLayer(d.settings->w, d.settings->h);
    d.source = fixture_source("pipeline/rose_96x60.ppm");
    return d;
}

// A few pixels spread over the picture; the colours clash in the cell modes.
std::vector<PaintPixel> stroke_over(const Document& d, std::uint8_t first) {
    std::vector<PaintPixel> stroke;
    const std::size_t n = d.edits.pixels.size();
    for (std::uint32_t k = 0; k < 24; ++k) {
        stroke.push_back({static_cast<std::uint32_t>((k * 7919u + k * k) % n), static_cast<std::uint8_t>((first + k) % 16)});
    }
    return stroke;
}

// Runs the script, recording the state after each step by the number of steps done.
std::vector<Record> scripted_run(Document& d) {
    std::map<std::size_t, Record> records;
    const auto note = [&] { records[d.undo.size()] = record_of(d); };
    note();
    document_apply_edits(d, "Paint", stroke_over(d, 1));
    note();
    const std::vector<SketchPixel> sketch = {{3, {10, 20, 30, 255}}, {static_cast<std::uint32_t>(d.settings->w + 5), {1, 2, 3, 4}}};
    document_paint_sketch(d, "Sketch", sketch);
    note();
    for (float brightness : {0.05f, 0.1f, -0.05f}) {
        Settings s = d.settings.get();
        s.tone.brightness = brightness;
        document_set_settings(d, s, "Settings", true);
    }
    note();
    const std::uint64_t w = d.settings->w;
    const std::uint64_t h = d.settings->h;
    const auto& px = mode_info(d.settings->format).px;
    for (const char* name : {"Eyes", "Sky"}) {
        std::vector<std::uint8_t> mask(w * h, 0);
        for (std::size_t i = name[0] == 'E' ? 0 : 1; i < mask.size(); i += 37) mask[i] = 1;
        EXPECT_TRUE(document_save_selection(d, name, w, h, px[0], px[1], mask).has_value());
        note();
    }
    // The fixed-size modes change size by a change of mode, and come back to their own later.
    const Settings own = d.settings.get();
    const bool fixed = mode_info(own.format).size.kind == ModeSize::Kind::fixed;
    {
        Settings s = d.settings.get();
        if (fixed) s.format = Mode::hires16;
        s.w = w / 2;
        s.h = h / 2;
        document_set_settings(d, s, "Size", false);
        EXPECT_NE(d.settings->w * d.settings->h, w * h);
        note();
    }
    {
        Settings s = d.settings.get();
        s.tone.saturation = 0.75f;
        IndexImage roles = d.edits;
        for (std::uint8_t& p : roles.pixels)
            if (p != 255) p = static_cast<std::uint8_t>((p + 3) % 16);
        document_set_sheet_roles(d, s, roles, "Sprite colors");
        note();
    }
    {
        Settings s = d.settings.get();
        s.format = own.format;
        s.w = own.w;
        s.h = own.h;
        document_set_settings(d, s, "Size", false);
        EXPECT_EQ(d.settings->w * d.settings->h, w * h);
        note();
    }
    {
        Settings s = d.settings.get();
        s.frame.place = std::array<double, 4>{0.1, 0.15, 0.85, 0.9};
        document_set_settings(d, s, "Place", false);
        note();
        document_replace_source(d, fixture_source("frame/rose_23x15_rotate90.ppm"), "Replace source");
        note();
        document_replace_source(d, std::nullopt, "Remove source");
        note();
        document_replace_source(d, fixture_source("pipeline/rose_96x60.ppm"), "Open source");
        note();
    }
    document_apply_edits(d, "Paint", stroke_over(d, 5));
    note();
    EXPECT_TRUE(document_recolor_clashes(d, "Recolor clashing cells").has_value());
    note();
    EXPECT_TRUE(document_bake(d).has_value());
    note();
    document_apply_edits(d, "Paint", stroke_over(d, 9));
    note();
    const std::uint64_t revision = d.revision;
    EXPECT_TRUE(document_bake(d).has_value());
    document_replace_source(d, std::nullopt, "Remove source");
    if (d.revision == revision + 2) document_join_last_steps(d, "Freeze and remove source");
    EXPECT_EQ(d.undo.back().label, d.revision == revision + 2 ? "Freeze and remove source" : "Remove source");
    note();

    std::vector<Record> out;
    for (std::size_t i = 0; i <= d.undo.size(); ++i) {
        EXPECT_TRUE(records.count(i)) << i;
        if (records.count(i)) out.push_back(records[i]);
    }
    return out;
}

void undo_and_redo_meet_the_records(Document& d, const std::vector<Record>& records) {
    for (std::size_t i = records.size(); i-- > 0;) {
        expect_same(record_of(d), records[i], "undo to " + std::to_string(i));
        if (i > 0) {
            ASSERT_TRUE(document_undo(d));
        }
    }
    EXPECT_FALSE(document_undo(d));
    for (std::size_t i = 1; i < records.size(); ++i) {
        ASSERT_TRUE(document_redo(d));
        expect_same(record_of(d), records[i], "redo to " + std::to_string(i));
    }
    EXPECT_FALSE(document_redo(d));
}

TEST(UndoRoundTrip, EveryEditKindComesBackByteForByte) {
#ifdef VARDELLO_SANITIZED
    // Small pictures there: the modes whose size is free, and the smallest fixed one.
    for (Mode mode : {Mode::hires240, Mode::mixed, Mode::chunky80}) {
#else
    for (Mode mode : {Mode::hires, Mode::koala, Mode::hires240, Mode::mixed, Mode::chunky80}) {
#endif
        SCOPED_TRACE(kModeKeys[static_cast<std::size_t>(mode)]);
        Document d = document_for(mode);
        const std::vector<Record> records = scripted_run(d);
        EXPECT_GE(records.size(), 15u);
        undo_and_redo_meet_the_records(d, records);

        // One worker thread gives the same pictures.
        parallel::with_threads(1, [&] {
            Document single = document_for(mode);
            const std::vector<Record> again = scripted_run(single);
            ASSERT_EQ(again.size(), records.size());
            for (std::size_t i = 0; i < records.size(); ++i) expect_same(again[i], records[i], "one thread, step " + std::to_string(i));
            undo_and_redo_meet_the_records(single, records);
        });
    }
}

} // namespace
} // namespace vardello
