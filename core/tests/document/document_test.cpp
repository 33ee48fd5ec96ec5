// The document record: its two constructors, the conversion and framed-source caches, the
// imported layer, and the render of a conversion that carries a picture object.

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "bitmap/codec.hpp"
#include "bitmap/files.hpp"
#include "bitmap_fixtures.hpp"
#include "colour/palette.hpp"
#include "convert/convert_picture.hpp"
#include "decoded_fixture.hpp"
#include "document/document.hpp"
#include "document/edited_result.hpp"
#include "document/history.hpp"
#include "document/layers.hpp"
#include "document/rescale.hpp"
#include "prg/program.hpp"
#include "settings/catalogue.hpp"
#include "settings/normalize.hpp"

namespace vardello {
namespace {

// Turns a braced list into a vector that can be passed on. The first number of a PaintPixel is the
// pixel's offset in row order and the second is the value to paint.
std::vector<PaintPixel> strokes(std::initializer_list<PaintPixel> pixels) { return pixels; }

TEST(Document, NewDocumentHasTheModesSizeAndNothingElse) {
    for (Mode mode : {Mode::koala, Mode::hires, Mode::chunky80, Mode::ecm}) {
        const Document d = document_new(mode);
        const ModeInfo& info = mode_info(mode);
        EXPECT_EQ(d.settings->format, mode);
        EXPECT_EQ(d.settings->w, info.w);
        EXPECT_EQ(d.settings->h, info.h);
        // 255 in the edits layer stands for a pixel that isn't edited, so a new layer is filled
        // with it.
        EXPECT_EQ(d.edits, IndexImage(info.w, info.h, 255));
        EXPECT_EQ(d.sketch, SketchLayer(info.w, info.h));
        EXPECT_EQ(d.sketch.rgba.size(), info.w * info.h * 4);
        EXPECT_TRUE(d.undo.empty() && d.redo.empty() && d.selections.empty());
        EXPECT_FALSE(d.source || d.imported || d.conversion || d.painted.settings || d.dirty);
        EXPECT_EQ(d.revision, 0u);
        EXPECT_EQ(d.history_note, HistoryNote::not_raised);
    }
}

// A Koala file as the writer makes it, read back as the opener reads it, with the pepto colours.
OpenedFile opened_koala_file() {
    const IndexImage koala = testing::koala_fixture(6);
    const Rgb16& pepto = palette_table()[1].rgb;
    const BitmapFileFormat* format = bitmap_format_by_key("koala");
    // The encoder gets the Pepto colours and the same indexes the tests compare with later.
    // Writing and reading back must lose nothing, or the fixture itself reports a failure.
    const std::vector<std::uint8_t> file =
        write_multicolor_bitmap_file(*format, encode_koala_bitmap(koala, std::nullopt, std::nullopt, pepto), 0);
    const BitmapFileFormat* found = identify_bitmap_file(file, "koa");
    EXPECT_EQ(found, format);
    const BitmapFilePicture read = read_bitmap_file(*found, file);
    EXPECT_EQ(read.picture, koala);
    // No file name is set here, which is why the imported record is expected to have an empty
    // name.
    OpenedFile opened;
    opened.picture = read.picture;
    opened.read_as = std::string(found->name);
    opened.format = Mode::koala;
    opened.palette = pepto;
    opened.bg = read.background;
    return opened;
}

TEST(Document, OpenedKoalaFileIsEveryPixelAHandEdit) {
    // The opened picture lands in the edits layer and is also kept in the imported record. The
    // layer can then be painted on while the file's own picture stays available for clearing.
    Document d = document_from_opened_picture(opened_koala_file());
    const IndexImage koala = testing::koala_fixture(6);
    EXPECT_EQ(d.settings->palette, "pepto");
    EXPECT_FALSE(d.settings->custom_palette.has_value());
    // The background 6 given to the fixture comes back through the file: the reader finds it,
    // opened.bg carries it and the settings keep it.
    EXPECT_EQ(d.settings->cells.bg, std::optional<std::uint8_t>(6));
    EXPECT_EQ(d.edits, koala);
    ASSERT_TRUE(d.imported.has_value());
    EXPECT_EQ(d.imported->read_as, "Koala Painter");
    EXPECT_TRUE(d.imported->name.empty());
    EXPECT_EQ(document_imported_layer(d), std::optional<IndexImage>(d.edits));
    EXPECT_EQ(d.sketch, SketchLayer(160, 200));
    EXPECT_FALSE(d.dirty);

    // Offset 161 is x 1, y 1, and 255 takes the edit there away. Offset 32000 is one past the last
    // pixel of 160 × 200, so it names no pixel. The strokes together make one undo step.
    document_apply_edits(d, "Paint", strokes({{0, 3}, {161, 255}, {32000, 4}}));
    ASSERT_EQ(d.undo.size(), 1u);
    EXPECT_NE(d.edits, koala);
    document_clear_edits(d, "Clear edits");
    // In an opened file, clearing goes back to the file's picture and not to a layer of 255.
    EXPECT_EQ(d.edits, koala);
    EXPECT_EQ(document_history_list(d).back(), (HistoryEntry{"Clear edits", true}));
    // Already the file's picture: nothing to clear.
    document_clear_edits(d, "Clear edits");
    // Two steps remain, Paint and the first clear: a clear that changes nothing must not add a
    // step.
    EXPECT_EQ(d.undo.size(), 2u);

    // For hires 320 × 200 every pixel is doubled across.
    Settings hires = d.settings.get();
    hires.format = Mode::hires;
    hires.w = 320;
    const IndexImage fitted = fit_imported_layer(*d.imported->picture, d.imported->settings, normalize_settings(hires));
    ASSERT_EQ(fitted.w, 320u);
    ASSERT_EQ(fitted.h, 200u);
    IndexImage doubled(320, 200);
    for (std::size_t y = 0; y < 200; ++y)
        for (std::size_t x = 0; x < 320; ++x) doubled.at(x, y) = koala.at(x / 2, y);
    EXPECT_EQ(fitted, doubled);
    // A mode of another pixel shape at the same working size is refitted, not copied.
    Settings changed_settings = d.settings.get();
    changed_settings.format = Mode::hires16;
    changed_settings.w = 160;
    d.settings = normalize_settings(changed_settings);
    const std::optional<IndexImage> refitted = document_imported_layer(d);
    ASSERT_TRUE(refitted.has_value());
    // A hires16 pixel is half as wide as a koala pixel, so 160 of them span 80 koala pixels:
    // column 159 shows koala column 79. A plain copy would show column 159 of the file instead.
    // One row is enough to tell the two apart.
    for (std::size_t x = 0; x < 160; ++x) ASSERT_EQ(refitted->at(x, 7), koala.at(x / 2, 7));
}

TEST(Document, OpenedFilePaletteChoosesItsKey) {
    // The palette a file brings, the settings key it must lead to, and whether the colours have to
    // be stored as a custom palette.
    struct Case {
        std::optional<Rgb16> palette;
        const char* key;
        bool custom;
    };
    Rgb16 odd = palette_table()[1].rgb;
    // Flips the lowest bit of one channel of colour 5. A difference of 1 must already make the
    // palette a custom one, so the match with the table is exact.
    odd[5][1] ^= 1;
    const Case cases[] = {{palette_table()[0].rgb, "colodore", false},
                          {palette_table()[1].rgb, "pepto", false},
                          {odd, "custom", true},
                          {std::nullopt, "colodore", false}};
    // A new OpenedFile for each case, because the constructor takes it by move.
    for (const Case& c : cases) {
        OpenedFile f;
        f.picture = IndexImage(320, 200, 1);
        f.format = Mode::hires;
        f.palette = c.palette;
        const Document d = document_from_opened_picture(std::move(f));
        EXPECT_EQ(d.settings->palette, c.key);
        EXPECT_EQ(d.settings->custom_palette.has_value(), c.custom);
        // The optional is empty in the cases with a known palette, so it is read just for the
        // custom one.
        if (c.custom) {
            EXPECT_EQ(d.settings->custom_palette->rgb, odd);
        }
    }
    // A picture of another size than the mode's leaves the layer unedited.
    OpenedFile f;
    f.picture = IndexImage(100, 50, 2);
    f.format = Mode::hires;
    const Document d = document_from_opened_picture(std::move(f));
    EXPECT_EQ(d.edits, IndexImage(320, 200, 255));
}

TEST(DocumentConversion, CachedUntilAChangeAndRefinedUnderRefinedEdits) {
#ifdef VARDELLO_SANITIZED
    Document d = document_new(Mode::chunky80);  // a best-quality koala conversion is slow there
#else
    Document d = document_new(Mode::koala);
#endif
    // A small gradient source. With x up to 23 and y up to 15 the products reach 230 and 225, so
    // the casts lose nothing.
    d.source = SourcePicture{"g.png", std::nullopt, std::make_shared<const DecodedPicture>(testing::decoded_from(
                                                        24, 16, [](std::uint32_t x, std::uint32_t y) {
                                                            return std::array<std::uint8_t, 4>{
                                                                static_cast<std::uint8_t>(x * 10), static_cast<std::uint8_t>(y * 15), 90, 255};
                                                        }))};
    // The result points into the document's own cache, so comparing the two pointers below shows
    // that no new conversion was made.
    const Result<const Conversion*> first = document_conversion(d);
    ASSERT_TRUE(first.has_value());
    // The prepared source is cached beside the conversion, and the refined conversion further down
    // is made from it.
    ASSERT_TRUE(d.prepared.has_value());
    // Mark the cache: a second call must hand back the marked one, not convert again.
    d.conversion->indexes.pixels[0] = 99;
    const Result<const Conversion*> second = document_conversion(d);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, *first);
    // 99 is no C64 colour index, so a fresh conversion could not have produced it.
    EXPECT_EQ((*second)->indexes.pixels[0], 99);

    // A refined conversion (best while the settings say fast) with edits painted on it.
    Settings best = d.settings.get();
    best.quality = Quality::best;
    d.conversion = *convert_picture(normalize_settings(best), &*d.prepared);
    document_apply_edits(d, "Paint", strokes({{5, 1}}));
    EXPECT_TRUE(d.painted.refined);
    // With the cache gone the document has to convert again. It must follow the quality the edits
    // were painted on, best, though the settings still say fast, or the strokes would lie on a
    // different picture.
    d.conversion.reset();
    const Result<const Conversion*> again = document_conversion(d);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ((*again)->settings.quality, Quality::best);
    EXPECT_EQ(d.settings->quality, Quality::fast);
    // A second stroke after the cache was dropped keeps the refined status.
    d.conversion.reset();
    // There is no cached conversion to compare with at this point, so the refined status has to
    // come from what the document already recorded about its painting.
    document_apply_edits(d, "Paint", strokes({{6, 2}}));
    EXPECT_TRUE(d.painted.refined);

    // Undoing both strokes leaves nothing painted; the next conversion is at the settings' quality.
    ASSERT_TRUE(document_undo(d));
    ASSERT_TRUE(document_undo(d));
    // With no stroke left, nothing ties the document to the best quality any more, and the record
    // of what was painted on is emptied.
    EXPECT_FALSE(d.painted.settings.has_value());
    d.conversion.reset();
    EXPECT_EQ((*document_conversion(d))->settings.quality, Quality::fast);
}

TEST(DocumentTransparency, OnlyWithASource) {
    Document d = document_new(Mode::koala);
    // The mask is made from the source's alpha, so a document without a source gives no mask, and
    // not an empty one.
    EXPECT_FALSE(document_transparency_mask(d).has_value());
    // Left half transparent.
    d.source = SourcePicture{"t.png", std::nullopt, std::make_shared<const DecodedPicture>(testing::decoded_from(
                                                        32, 40, [](std::uint32_t x, std::uint32_t) {
                                                            return std::array<std::uint8_t, 4>{200, 10, 10,
                                                                                               static_cast<std::uint8_t>(x < 16 ? 0 : 255)};
                                                        }))};
    Settings changed_settings = d.settings.get();
    changed_settings.frame.mode = FrameMode::fill;
    d.settings = normalize_settings(changed_settings);
    const std::optional<TransparencyMask> mask = document_transparency_mask(d);
    ASSERT_TRUE(mask.has_value());
    EXPECT_EQ(mask->w, 160u);
    EXPECT_EQ(mask->h, 200u);
    ASSERT_EQ(mask->mask.size(), 160u * 200u);
    // The count is a stored number, so it is checked against the ones actually in the mask.
    EXPECT_EQ(mask->count, static_cast<std::size_t>(std::count(mask->mask.begin(), mask->mask.end(), 1)));
    // Row 10 at columns 5 and 150, well inside the transparent and the opaque half, so scaling at
    // the boundary between them can't affect the check.
    EXPECT_EQ(mask->mask[10 * 160 + 5], 1);
    EXPECT_EQ(mask->mask[10 * 160 + 150], 0);
}

// A picture object that stands for the modes the other engineers build: it reports the shown
// picture it was given back through its clashes and report.
class StubPicture final : public ConvertedPicture {
public:
    // Keeps the solved indexes so that render can compare the shown picture with them.
    explicit StubPicture(IndexImage indexes) : indexes_(std::move(indexes)) {}
    const IndexImage& indexes() const override { return indexes_; }
    OptionalColour background() const override { return 3; }
    // Each pixel that differs from the solved picture gives one clash with its column and the
    // fixed number 77, which marks it as the stub's. The shown picture must have the solved one's
    // size and at least one pixel, since both are read by the same offset and the report reads
    // pixel 0.
    RenderedPicture render(const IndexImage& shown) const override {
        RenderedPicture out;
        out.picture = shown;
        for (std::size_t i = 0; i < shown.pixels.size(); ++i)
            if (shown.pixels[i] != indexes_.pixels[i]) out.clash.push_back({static_cast<std::uint32_t>(i % shown.w), 77});
        out.report = {{"shared", {5, 7}}, {"first", shown.pixels[0]}};
        return out;
    }
    // The interface asks for data and program too. These tests call neither, so one returns no
    // bytes and the other an error.
    Result<std::vector<std::uint8_t>> data(const IndexImage&) const override { return std::vector<std::uint8_t>{}; }
    Result<C64Program> program(const IndexImage&) const override {
        return std::unexpected(EngineError::message("no program"));
    }

private:
    IndexImage indexes_;
};

TEST(DocumentEditedResult, APictureObjectRendersWithItsOwnClashesAndReport) {
    Document d = document_new(Mode::koalaspr);
    IndexImage solved(d.settings->w, d.settings->h, 2);
    Conversion c;
    c.settings = d.settings.get();
    c.indexes = solved;
    c.picture = std::make_shared<const StubPicture>(solved);
    // Put straight into the cache, so the document has a conversion to show without a source and
    // without running the converter.
    d.conversion = std::move(c);

    const Result<RenderedPicture> plain = document_edited_result(d);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->picture, solved);
    // The shown picture is the solved one here, so the stub finds no difference.
    EXPECT_TRUE(plain->clash.empty());
    EXPECT_EQ(plain->report["shared"], nlohmann::json({5, 7}));

    document_apply_edits(d, "Paint", strokes({{0, 9}, {4, 0x1F}}));
    const Result<RenderedPicture> edited = document_edited_result(d);
    ASSERT_TRUE(edited.has_value());
    EXPECT_EQ(edited->picture.pixels[0], 9);
    // 0x1F is 31, and its low four bits are 15. The stub hands back what it is shown, so the value
    // was already reduced to a colour index before render was called.
    EXPECT_EQ(edited->picture.pixels[4], 15);
    // Offsets 0 and 4 are in the first row, so the columns the stub reports equal the offsets.
    EXPECT_EQ(edited->clash, (std::vector<ClashCell>{{0, 77}, {4, 77}}));
    EXPECT_EQ(edited->report["first"], 9);
    // Painting kept the cached conversion: the stub is still what renders.
    EXPECT_TRUE(d.conversion.has_value());
}

TEST(DocumentEditedResult, FreeColourModeHasNoClashesAndANullReport) {
    Document d = document_new(Mode::chunky80);
    // Four different colours side by side would be a conflict where cells share few colours; in
    // this mode they must go through without a clash.
    document_apply_edits(d, "Paint", strokes({{0, 1}, {1, 2}, {2, 3}, {3, 4}, {80, 5}}));
    const Result<RenderedPicture> r = document_edited_result(d);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->clash.empty());
    // The report is JSON null and not an empty object, so a reader can tell that the mode has
    // nothing to report.
    EXPECT_TRUE(r->report.is_null());
    EXPECT_EQ(r->picture.pixels[80], 5);
}

} // namespace
} // namespace vardello
