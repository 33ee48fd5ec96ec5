// Giving, exchanging and removing the source: sharing pictures the history holds, refitting a
// free placement, the lost-source report and the painted settings.

#include <array>
#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "decoded_fixture.hpp"
#include "document/document.hpp"
#include "document/history.hpp"
#include "document/layers.hpp"
#include "document/source_replace.hpp"

namespace vardello {
namespace {

std::optional<SourcePicture> source_of(std::uint32_t w, std::uint32_t h, std::uint8_t shade = 0) {
    return SourcePicture{"p.png", std::nullopt,
                         std::make_shared<const DecodedPicture>(testing::decoded_from(w, h, [&](std::uint32_t x, std::uint32_t y) {
                             return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x + shade),
                                                                static_cast<std::uint8_t>(y), shade, 255};
                         }))};
}

TEST(ReplaceSource, APlacementKeepsCentreTopAndBottomAndFollowsTheAspect) {
    struct Case {
        double rotate;
        double width_factor;
    };
    for (const Case c : {Case{0.0, 9.0 / 16.0}, Case{90.0, 16.0 / 9.0}}) {
        SCOPED_TRACE(c.rotate);
        Document d = document_new(Mode::chunky80);
        d.source = source_of(400, 300);
        Settings changed_settings = d.settings.get();
        changed_settings.frame.rotate = c.rotate;
        changed_settings.frame.place = std::array<double, 4>{0.3, 0.1, 0.7, 0.9};
        d.settings = normalize_settings(changed_settings);
        const Settings before = d.settings.get();
        EXPECT_TRUE(document_replace_source(d, source_of(300, 400), "Replace source"));
        ASSERT_EQ(d.undo.size(), 1u);
        const HistoryStep& step = d.undo[0];
        ASSERT_NE(step.settings, nullptr);
        ASSERT_TRUE(step.source.has_value());
        const auto& place = *d.settings->frame.place;
        EXPECT_NEAR((place[0] + place[2]) / 2.0, 0.5, 1e-12);
        EXPECT_DOUBLE_EQ(place[1], 0.1);
        EXPECT_DOUBLE_EQ(place[3], 0.9);
        EXPECT_NEAR(place[2] - place[0], 0.4 * c.width_factor, 1e-12);
        ASSERT_TRUE(document_undo(d));
        EXPECT_TRUE(settings_eq(d.settings.get(), before));
        EXPECT_EQ(d.source->picture->width, 400u);
    }
}

TEST(ReplaceSource, TheSameAspectRecordsNoSettingsChange) {
    Document d = document_new(Mode::chunky80);
    d.source = source_of(400, 300);
    Settings changed_settings = d.settings.get();
    changed_settings.frame.place = std::array<double, 4>{0.3, 0.1, 0.7, 0.9};
    d.settings = normalize_settings(changed_settings);
    EXPECT_FALSE(document_replace_source(d, source_of(800, 600), "Replace source"));
    ASSERT_EQ(d.undo.size(), 1u);
    EXPECT_EQ(d.undo[0].settings, nullptr);
    EXPECT_EQ(d.source->picture->width, 800u);
}

TEST(ReplaceSource, PicturesTheDocumentHoldsAreShared) {
    Document d = document_new(Mode::chunky80);
    ASSERT_TRUE(document_conversion(d).has_value());
    // Opening for a document without a source: no refit, undo takes it away again.
    EXPECT_FALSE(document_replace_source(d, source_of(40, 30, 1), "Open source"));
    EXPECT_FALSE(d.conversion.has_value());
    const SharedPicture first = d.source->picture;
    // The same picture again, as a fresh copy: the current source is shared, and the step is
    // recorded all the same.
    document_replace_source(d, source_of(40, 30, 1), "Open source");
    EXPECT_EQ(d.source->picture.get(), first.get());
    EXPECT_EQ(d.undo.size(), 2u);
    // Replaced, then the first one reopened: the step's picture comes back.
    document_replace_source(d, source_of(40, 30, 2), "Replace source");
    const SharedPicture second = d.source->picture;
    document_replace_source(d, source_of(40, 30, 1), "Replace source");
    EXPECT_EQ(d.source->picture.get(), first.get());
    // A picture only the redo list holds.
    ASSERT_TRUE(document_undo(d));
    ASSERT_TRUE(document_undo(d));
    EXPECT_EQ(d.source->picture.get(), first.get());
    document_replace_source(d, std::nullopt, "Remove source");
    EXPECT_FALSE(d.source.has_value());
    // The redo list was emptied by the push, but the undo list still holds the first picture.
    document_replace_source(d, source_of(40, 30, 1), "Open source");
    EXPECT_EQ(d.source->picture.get(), first.get());
    // A picture the redo list alone holds.
    Document e = document_new(Mode::chunky80);
    document_replace_source(e, source_of(40, 30, 2), "Open source");
    const SharedPicture only_redo = e.source->picture;
    ASSERT_TRUE(document_undo(e));
    ASSERT_EQ(e.redo.size(), 1u);
    ASSERT_FALSE(e.source.has_value());
    HistoryStep step;
    step.source.emplace(std::nullopt, std::nullopt);
    e.undo.push_back(std::move(step));  // an undo step without a picture
    document_replace_source(e, source_of(40, 30, 2), "Open source");
    EXPECT_EQ(e.source->picture.get(), only_redo.get());
    EXPECT_NE(second.get(), first.get());
}

TEST(ReplaceSource, RemovingALostSourceClearsTheReportAndUndoBringsItBack) {
    Document d = document_new(Mode::chunky80);
    d.source_lost = LostSource{"gone.png", {"/nowhere/gone.png"}, "it was moved"};
    document_apply_edits(d, "Paint", std::vector<PaintPixel>{{0, 1}});
    ASSERT_TRUE(d.painted.settings.has_value());
    document_replace_source(d, std::nullopt, "Remove source");
    EXPECT_FALSE(d.source_lost.has_value());
    EXPECT_FALSE(d.painted.settings.has_value());
    ASSERT_TRUE(d.undo.back().source_lost);
    ASSERT_TRUE(document_undo(d));
    ASSERT_TRUE(d.source_lost.has_value());
    EXPECT_EQ(d.source_lost->name, "gone.png");
    EXPECT_TRUE(d.painted.settings.has_value());
    // Opening a source keeps the report: it shows only while there is no source.
    document_replace_source(d, source_of(8, 8), "Open source");
    EXPECT_TRUE(d.source_lost.has_value());
    EXPECT_FALSE(d.undo.back().source_lost);
}

} // namespace
} // namespace vardello
