// Recolouring clashing cells, freezing the conversion into the edits, and refining.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bitmap/files.hpp"
#include "decoded_fixture.hpp"
#include "document/bake.hpp"
#include "document/document.hpp"
#include "document/edited_result.hpp"
#include "document/history.hpp"
#include "document/layers.hpp"
#include "document/recolor.hpp"
#include "document/refine.hpp"
#include "edits/overlay.hpp"
#include "edits/render_view.hpp"
#include "export/picture_data.hpp"
#include "export/png_write.hpp"
#include "external_tool.hpp"
#include "koalaspr_fixtures.hpp"
#include "prg/program.hpp"
#include "settings/normalize.hpp"

namespace vardello {
namespace {

SharedPicture rose() { return std::make_shared<const DecodedPicture>(testing::decoded_fixture("pipeline/rose_96x60.ppm")); }

// A koala document of the rose (Koala pictures have one size only).
Document koala_rose() {
    Document d = document_new(Mode::koala);
    d.source = SourcePicture{"rose.ppm", std::nullopt, rose()};
    return d;
}

// Five colours in each of the first cells: more than a Koala cell can show whatever its
// background.
std::vector<PaintPixel> clashing_stroke(const Document& d, std::size_t cells) {
    // Colour k * 3 + 1 gives 1, 4, 7, 10 and 13, each in a row of its own at columns 0, 1, 2, 3
    // and 0, so no pixel overwrites another. Cells run left to right and then down: at width 160,
    // cell 41 starts at x = 4, y = 8.
    std::vector<PaintPixel> stroke;
    const std::size_t w = d.settings->w;
    for (std::size_t c = 0; c < cells; ++c) {
        const std::size_t x0 = (c * 4) % w;
        const std::size_t y0 = (c * 4) / w * 8;
        for (std::uint8_t k = 0; k < 5; ++k) {
            stroke.push_back({static_cast<std::uint32_t>((y0 + k) * w + x0 + k % 4), static_cast<std::uint8_t>(k * 3 + 1)});
        }
    }
    return stroke;
}

// A pixel and a colour that make a four-colour cell clash, for which the Koala encoder shows the
// conversion's own colour again.
PaintPixel pixel_the_encoder_reverts(Document& d) {
    // The two dereferences take the conversion out of its result and then its pointer, so the
    // caller must have checked that converting works.
    const Conversion& c = **document_conversion(d);
    const std::size_t w = c.indexes.w;
    // Starting at cell 10 keeps clear of the six cells that clashing_stroke fills in the test
    // below.
    for (std::size_t cell = 10; cell < (w / 4) * (c.indexes.h / 8); ++cell) {
        const std::size_t x0 = cell % (w / 4) * 4;
        const std::size_t y0 = cell / (w / 4) * 8;
        std::array<int, 16> counts{};
        for (std::size_t y = y0; y < y0 + 8; ++y)
            for (std::size_t x = x0; x < x0 + 4; ++x) ++counts[c.indexes.at(x, y)];
        if (std::count_if(counts.begin(), counts.end(), [](int n) { return n > 0; }) != 4) continue;
        // If a colour sat on one pixel only, repainting that pixel could remove it and leave four
        // colours again. With two or more pixels each, a new colour makes five.
        if (std::any_of(counts.begin(), counts.end(), [](int n) { return n == 1; })) continue;
        const auto at = static_cast<std::uint32_t>(y0 * w + x0);
        for (std::uint8_t colour = 0; colour < 16; ++colour) {
            if (counts[colour] != 0) continue;
            IndexImage trial = c.indexes;
            trial.pixels[at] = colour;
            // The encoder itself is asked, one trial picture per colour, since which colour it
            // gives up depends on the cell. A pair is returned only when the pixel shows the
            // conversion's own colour again.
            if (koala_encoding(c, trial).shown.pixels[at] == c.indexes.pixels[at]) return {at, colour};
        }
    }
    // The failure is recorded and a harmless pixel returned, because a function with a return
    // value can't use ASSERT.
    ADD_FAILURE() << "no cell where the encoder reverts a colour";
    return {0, 0};
}

TEST(RecolorClashes, AKoalaPictureEndsWithoutClashesAndAsItsFileShowsIt) {
    Document d = koala_rose();
    // pixel_the_encoder_reverts dereferences the conversion unchecked, so a failed one has to stop
    // the test here.
    ASSERT_TRUE(document_conversion(d).has_value());
    std::vector<PaintPixel> stroke = clashing_stroke(d, 6);
    // One more edit whose colour the encoder turns back into the conversion's own: in a later
    // cell that holds four colours, a colour it doesn't hold on one pixel.
    const PaintPixel back_to_own = pixel_the_encoder_reverts(d);
    stroke.push_back(back_to_own);
    document_apply_edits(d, "Paint", stroke);
    // Kept to compare with the edits after the undo.
    const IndexImage painted = d.edits;

    const Result<RecolorResult> result = document_recolor_clashes(d, "Recolor clashing cells");
    ASSERT_TRUE(result.has_value());
    // Six cells from clashing_stroke and the one that holds the extra pixel.
    EXPECT_EQ(result->over_limit, 7u);
    EXPECT_GT(result->recolored, 0u);
    ASSERT_EQ(d.undo.size(), 2u);
    EXPECT_EQ(d.undo.back().label, "Recolor clashing cells");
    // The step holds one change for each pixel counted, so a pixel that keeps its edit must not
    // appear in it.
    EXPECT_EQ(d.undo.back().edit_changes.size(), result->recolored);
    EXPECT_EQ(recolor_clashes_note(*result, Mode::koala, true),
              std::to_string(result->recolored) + " pixels recolored in 7 cells that clashed (Undo brings them back).");

    const Conversion& c = *d.conversion;
    const RenderedPicture view = render_view(c, &d.edits);
    EXPECT_TRUE(view.clash.empty());
    // A pixel that took the conversion's own colour holds no hand edit.
    std::size_t dropped = 0;
    for (const EditChange& change : d.undo.back().edit_changes) {
        const std::uint8_t own = c.indexes.pixels[change.index];
        // An edit equal to the conversion's colour would be redundant and would hide later
        // conversions, so such a pixel must go to 255 instead of storing the colour.
        EXPECT_NE(change.after, own);
        if (change.after == 255) {
            EXPECT_EQ(view.picture.pixels[change.index], own);
            ++dropped;
        }
    }
    // Makes sure the branch for dropped edits ran at all; the extra pixel is there to guarantee
    // one.
    EXPECT_GT(dropped, 0u);
    EXPECT_EQ(d.edits.pixels[back_to_own.index], 255);

    // Written as a Koala file, it reads back to exactly the shown pixels.
    const EncodedBitmap encoded = koala_encoding(c, view.picture);
    // Encoding the recoloured picture must change no pixel, which is a stronger demand than having
    // no clash reported.
    EXPECT_EQ(encoded.shown, view.picture);
    if (c.settings.w == 160 && c.settings.h == 200) {
        const BitmapFileFormat* koala = bitmap_format_by_key("koala");
        const std::vector<std::uint8_t> file = write_multicolor_bitmap_file(*koala, encoded, 0);
        EXPECT_EQ(read_bitmap_file(*koala, file).picture, view.picture);

        // As a screen-width PNG (each pixel twice across), the outside cell check passes.
        IndexImage wide(320, 200);
        // Columns 10 and 11 of the wide picture both come from column 5, so a cell 4 pixels wide
        // becomes 8 wide.
        for (std::size_t y = 0; y < 200; ++y)
            for (std::size_t x = 0; x < 320; ++x) wide.at(x, y) = view.picture.at(x / 2, y);
        const Result<std::vector<std::uint8_t>> png = write_png(320, 200, index_image_to_rgb(wide, c.palette), std::nullopt);
        ASSERT_TRUE(png.has_value());
        testing::ScratchDir scratch;
        const std::string path = (scratch.path() / "recolored.koala.png").string();
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the script opens it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()),
                                                    static_cast<std::streamsize>(png->size()));
        const std::string command = "/usr/bin/python3 " VARDELLO_TEST_DATA "/../../../bench/check_cell_colours.py " + path;
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }

    // Undo brings the clashing edits back; nothing left to recolour records nothing.
    ASSERT_TRUE(document_undo(d));
    EXPECT_EQ(d.edits, painted);
    ASSERT_TRUE(document_redo(d));
    const Result<RecolorResult> again = document_recolor_clashes(d, "Recolor clashing cells");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, (RecolorResult{0, 0}));
    EXPECT_EQ(d.undo.size(), 2u);
    EXPECT_EQ(recolor_clashes_note(*again, Mode::koala, true), "No cells clash.");
}

TEST(RecolorClashes, CharacterCellsAreCountedByTheCharsetBuild) {
    Document d = document_new(Mode::hireschars);
    Settings changed_settings = d.settings.get();
    changed_settings.w = 64;
    changed_settings.h = 48;
    d.settings = normalize_settings(changed_settings);
    // The settings are replaced directly here, so both layers must be made again at the new size
    // or their pixels would no longer match the picture.
    d.edits = IndexImage(d.settings->w, d.settings->h, 255);
    d.sketch = SketchLayer(d.settings->w, d.settings->h);
    d.source = SourcePicture{"rose.ppm", std::nullopt, rose()};
    ASSERT_TRUE(document_conversion(d).has_value());
    // Three colours besides the background in the first cell: more than a hires character shows.
    const auto w = static_cast<std::uint32_t>(d.settings->w);
    // Two pixels in each of the first two rows and one in the third, holding the colours 1, 2 and
    // 7. All lie in the first character cell.
    const std::vector<PaintPixel> stroke = {{0, 1}, {1, 2}, {w, 7}, {w + 1, 1}, {2 * w, 2}};
    document_apply_edits(d, "Paint", stroke);
    const Result<RecolorResult> result = document_recolor_clashes(d, "Recolor clashing cells");
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->over_limit, 1u);
    EXPECT_GT(result->recolored, 0u);
    EXPECT_TRUE(render_view(*d.conversion, &d.edits).clash.empty());
    const Result<RecolorResult> again = document_recolor_clashes(d, "Recolor clashing cells");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->over_limit, 0u);
}

TEST(RecolorClashes, NoteWordings) {
    // In each result the first number is the cells over the limit and the second the pixels
    // recoloured. The cases cover singular and plural, the comma in thousands, sprites against
    // cells, and a count of 0 pixels.
    struct Case {
        RecolorResult result;
        Mode mode;
        bool painted; // the picture object shows the painted colours
        const char* note;
    };
    const Case cases[] = {
        {{0, 0}, Mode::sprites, false, "No sprites clash."},
        {{1, 1}, Mode::hires, true, "1 pixel recolored in 1 cell that clashed (Undo brings them back)."},
        {{2, 1500}, Mode::sprites, false,
         "1,500 pixels in 2 sprites that clashed now hold the colors the C64 showed for them, as the picture already "
         "did (Undo brings them back)."},
        {{1, 0}, Mode::koala, true, "1 cell over the limit, but recoloring changes none of their pixels."},
        {{3000, 0}, Mode::koalaspr, false, "3,000 cells over the limit, but recoloring changes none of their pixels."},
    };
    for (const Case& c : cases) EXPECT_EQ(recolor_clashes_note(c.result, c.mode, c.painted), c.note);
}

// A picture object that can't show colour 9: the C64 shows 0 there, and the cells that hold a 9
// in the first column of 12 × 21 cells clash. It counts its renders.
class NoNineSheet final : public ConvertedPicture {
public:
    explicit NoNineSheet(IndexImage indexes, bool forever = false) : indexes_(std::move(indexes)), forever_(forever) {}
    const IndexImage& indexes() const override { return indexes_; }
    OptionalColour background() const override { return std::nullopt; }
    RenderedPicture render(const IndexImage& shown) const override {
        ++renders;
        RenderedPicture out;
        out.picture = shown;
        for (std::size_t i = 0; i < shown.pixels.size(); ++i) {
            std::uint8_t& p = out.picture.pixels[i];
            // Each render moves all colours on by one, with 15 going to 0, so the result never
            // settles and only a limit on the passes can end the recolouring.
            if (forever_) {
                p = static_cast<std::uint8_t>((p + 1) % 16);
            } else if (p == 9) {
                p = 0;
                const auto x = static_cast<std::uint32_t>(i % shown.w);
                const auto y = static_cast<std::uint32_t>(i / shown.w);
                // The search keeps a cell from being listed twice when it holds several 9s. Only
                // columns 0 to 11 report a clash, although a 9 is shown as 0 everywhere.
                if (x < 12 && std::find(out.clash.begin(), out.clash.end(), ClashCell{0, y / 21}) == out.clash.end())
                    out.clash.push_back({0, y / 21});
            }
        }
        if (forever_) out.clash.push_back({0, 0});
        return out;
    }
    Result<std::vector<std::uint8_t>> data(const IndexImage&) const override { return std::vector<std::uint8_t>{}; }
    Result<C64Program> program(const IndexImage&) const override { return std::unexpected(EngineError::message("none")); }

    // Mutable because render is const and the tests hold the object through a pointer to const.
    mutable int renders = 0;

private:
    IndexImage indexes_;
    bool forever_;
};

// The document has no source picture, so its conversion is put in the cache by hand under the
// current settings. The stub is shared with the caller, which can then read its render count.
Document sheet_document(std::shared_ptr<const NoNineSheet>& stub, bool forever) {
    Document d = document_new(Mode::sprites);
    IndexImage solved(d.settings->w, d.settings->h, 0);
    // Pixel 1 differs from the rest so that a shown 0 there has to be stored as an edit, while on
    // the other pixels it equals the conversion's colour.
    solved.pixels[1] = 4;
    stub = std::make_shared<const NoNineSheet>(solved, forever);
    Conversion c;
    c.settings = d.settings.get();
    c.indexes = solved;
    c.picture = stub;
    d.conversion = std::move(c);
    return d;
}

TEST(RecolorClashes, TheSpriteSheetChangesOnlyClashingSprites) {
    std::shared_ptr<const NoNineSheet> stub;
    Document d = sheet_document(stub, false);
    // The picture must be at least two sprites of 12 columns wide, or column 12 would not lie in a
    // second sprite.
    ASSERT_GE(d.settings->w, 24u);
    const auto w = static_cast<std::uint32_t>(d.settings->w);
    // 9 in sprite (0, 0) at pixels 0 and 1, and in sprite (1, 0) at column 12.
    const std::vector<PaintPixel> stroke = {{0, 9}, {1, 9}, {12, 9}, {w + 2, 5}};
    document_apply_edits(d, "Paint", stroke);
    const Result<RecolorResult> result = document_recolor_clashes(d, "Recolor clashing cells");
    ASSERT_TRUE(result.has_value());
    // One clashing sprite and two pixels: 0 and 1 held 9 and are shown as 0. The 5 in the same
    // sprite is shown as painted and isn't counted.
    EXPECT_EQ(*result, (RecolorResult{1, 2}));
    EXPECT_EQ(d.edits.pixels[0], 255);  // the conversion shows 0 there itself
    EXPECT_EQ(d.edits.pixels[1], 0);    // its own pixel is 4
    EXPECT_EQ(d.edits.pixels[12], 9);   // another sprite: left alone
    EXPECT_EQ(d.edits.pixels[w + 2], 5);
    EXPECT_EQ(recolor_clashes_note(*result, Mode::sprites, false),
              "2 pixels in 1 sprite that clashed now hold the colors the C64 showed for them, as the picture already did "
              "(Undo brings them back).");
}

TEST(RecolorClashes, StopsAfterFourPassesWithOneStep) {
    std::shared_ptr<const NoNineSheet> stub;
    Document d = sheet_document(stub, true);
    const Result<RecolorResult> result = document_recolor_clashes(d, "Recolor clashing cells");
    ASSERT_TRUE(result.has_value());
    // The object would go on changing the picture, so the count shows where the recolouring gives
    // up.
    EXPECT_EQ(stub->renders, 4);
    EXPECT_EQ(d.undo.size(), 1u);
    // Four passes of +1 over the solved picture, in the one clashing sprite only.
    EXPECT_EQ(result->recolored, 12u * 21u);
    // Pixel 5 goes from 0 to 4 in four passes and pixel 1 from 4 to 8. Pixel 12 is shown changed
    // as well, but its sprite doesn't clash, so it gets no edit.
    EXPECT_EQ(d.edits.pixels[5], 4);
    EXPECT_EQ(d.edits.pixels[1], 8);
    EXPECT_EQ(d.edits.pixels[12], 255);
}

// The FLI-with-sprites stand-in: background 3 and shared colours 5 and 7 in its report.
class SharedColourStub final : public ConvertedPicture {
public:
    explicit SharedColourStub(IndexImage indexes) : indexes_(std::move(indexes)) {}
    const IndexImage& indexes() const override { return indexes_; }
    OptionalColour background() const override { return 3; }
    RenderedPicture render(const IndexImage& shown) const override {
        // The picture comes back unchanged and without clashes; only the report matters here, with
        // -1 standing between the two colours.
        return {shown, {}, {{"shared", {5, -1, 7}}}};
    }
    Result<std::vector<std::uint8_t>> data(const IndexImage&) const override { return std::vector<std::uint8_t>{}; }
    Result<C64Program> program(const IndexImage&) const override { return std::unexpected(EngineError::message("none")); }

private:
    IndexImage indexes_;
};

void cache_object(Document& d, std::shared_ptr<const ConvertedPicture> object, OptionalColour background) {
    Conversion c;
    c.settings = d.settings.get();
    // The indexes are copied before the object is moved into the conversion on the next line; the
    // other way round would read through an empty pointer.
    c.indexes = object->indexes();
    c.picture = std::move(object);
    c.background = background;
    d.conversion = std::move(c);
}

TEST(Bake, PinsTheSolversChoicesWithExactNotes) {
    const std::string tail = ", so later settings leave the picture as it is.";
    {
        Document d = koala_rose();
        ASSERT_TRUE(document_conversion(d).has_value());
        // Set by hand so that the colour in the note is known, whatever the solver chose for this
        // picture.
        d.conversion->background = 6;
        // Held past the bake because the sanitizer branch puts it back in the cache; other builds
        // leave it unused.
        [[maybe_unused]] std::shared_ptr<const ConvertedPicture> object = d.conversion->picture;
        const Result<std::optional<std::string>> note = document_bake(d);
#ifdef VARDELLO_SANITIZED
        // A Koala conversion is slow there: the pinned settings' conversion is the one baked,
        // shown through the first conversion's picture object.
        d.conversion.emplace();
        // Freezing has pinned the background, so the cached conversion has to carry the new
        // settings to count as theirs.
        d.conversion->settings = d.settings.get();
        d.conversion->indexes = IndexImage(d.settings->w, d.settings->h, 6);
        d.conversion->picture = std::move(object);
        d.conversion->background = 6;
#endif
        ASSERT_TRUE(note.has_value());
        EXPECT_EQ(*note, "Frozen: the background at 6 blue" + tail);
        EXPECT_EQ(d.settings->cells.bg, OptionalColour(6));
        ASSERT_EQ(d.undo.size(), 1u);
        EXPECT_EQ(d.undo[0].label, "Freeze conversion into edits");
        // The bake changed the settings, so the step carries them and the undo below can take the
        // pinned background back.
        EXPECT_NE(d.undo[0].settings, nullptr);
        // No pixel is left at 255: the whole picture is now held as edits.
        EXPECT_EQ(std::count(d.edits.pixels.begin(), d.edits.pixels.end(), 255), 0);
        // A second bake changes nothing.
        const Result<std::optional<std::string>> again = document_bake(d);
        ASSERT_TRUE(again.has_value());
        // The outer result tells success from error and the inner optional whether there is a
        // note. Here the call succeeds but has nothing to say.
        EXPECT_FALSE(again->has_value());
        EXPECT_EQ(d.undo.size(), 1u);
        ASSERT_TRUE(document_undo(d));
        EXPECT_FALSE(d.settings->cells.bg.has_value());
        EXPECT_EQ(d.edits, IndexImage(d.settings->w, d.settings->h, 255));
        EXPECT_FALSE(d.painted.settings.has_value());
    }
    {
        // hiresfli pins the shared colours of its report (the -1 entry is not a colour).
        Document d = document_new(Mode::hiresfli);
        // The background of 3 is passed in as well, to show that this mode leaves it out of the
        // note and the settings.
        cache_object(d, std::make_shared<const SharedColourStub>(IndexImage(d.settings->w, d.settings->h, 2)), 3);
        const Result<std::optional<std::string>> note = document_bake(d);
        ASSERT_TRUE(note.has_value());
        EXPECT_EQ(*note, "Frozen: the sprites' shared colors at 5 green and 7 yellow" + tail);
        EXPECT_EQ(d.settings->fli.d025, OptionalColour(5));
        EXPECT_EQ(d.settings->fli.d026, OptionalColour(7));
        EXPECT_FALSE(d.settings->cells.bg.has_value());
    }
    {
        // koalafli pins both.
        Document d = document_new(Mode::koalafli);
        cache_object(d, std::make_shared<const SharedColourStub>(IndexImage(d.settings->w, d.settings->h, 2)), 3);
        EXPECT_EQ(**document_bake(d),
                  "Frozen: the background at 3 cyan and the sprites' shared colors at 5 green and 7 yellow" + tail);
    }
    // One sprite and five, for the singular and the plural form of the note.
    for (const std::size_t sprites : {1u, 5u}) {
        // A bitmap with sprites pins them where the solver put them.
        Document d = document_new(Mode::hiresspr);
        std::vector<PlacedSprite> placed;
        // Sprites with an odd number get true as the last argument and must come back as
        // PinKind::mc, the even ones as PinKind::hires.
        for (std::uint32_t i = 0; i < sprites; ++i) placed.push_back(testing::placed(40 * i, 30 * i, 3, i % 2 == 1));
        cache_object(d, std::make_shared<const KoalaSpritesPicture>(
                            testing::sprites_record(true, testing::filled_picture(1), placed)), std::nullopt);
        const Result<std::optional<std::string>> note = document_bake(d);
        ASSERT_TRUE(note.has_value());
        EXPECT_EQ(*note, sprites == 1 ? "Frozen: the 1 sprite where it is" + tail : "Frozen: the 5 sprites where they are" + tail);
        ASSERT_EQ(d.settings->ks.pins.size(), sprites);
        EXPECT_EQ(d.settings->ks.auto_, 0u);
        EXPECT_EQ(d.settings->ks.d025, OptionalColour(10));
        EXPECT_EQ(d.settings->ks.d026, OptionalColour(13));
        // The pins keep the order of the sprites: with five, the last is at x = 160; with one, at
        // 0.
        EXPECT_EQ(d.settings->ks.pins.back().x, static_cast<std::int32_t>(40 * (sprites - 1)));
        EXPECT_EQ(d.settings->ks.pins.back().kind, PinKind::hires);
        // 1 % sprites picks pin 1 of five but pin 0 of a single sprite, so the index stays in
        // range in both rounds.
        EXPECT_EQ(d.settings->ks.pins[1 % sprites].kind, sprites == 1 ? PinKind::hires : PinKind::mc);
    }
}

TEST(Bake, PiecesJoinWithCommasAndAnd) {
    EXPECT_EQ(bake_note({"p"}), "Frozen: p, so later settings leave the picture as it is.");
    EXPECT_EQ(bake_note({"p", "q"}), "Frozen: p and q, so later settings leave the picture as it is.");
    EXPECT_EQ(bake_note({"p", "q", "r"}), "Frozen: p, q and r, so later settings leave the picture as it is.");
    // With no pieces there is no note at all, not a sentence with a gap.
    EXPECT_FALSE(bake_note(std::vector<std::string>{}).has_value());
}

TEST(Bake, AHiresPictureFreezesItsPixelsWithoutANote) {
    Document d = document_new(Mode::hires);
    d.source = SourcePicture{"rose.ppm", std::nullopt, rose()};
    document_apply_edits(d, "Paint", std::vector<PaintPixel>{{0, 1}, {1, 2}, {2, 3}});
    // Taken before the freeze, while most pixels still come from the conversion; the edits must
    // equal this picture afterwards, strokes included.
    const Result<RenderedPicture> shown = document_edited_result(d);
    ASSERT_TRUE(shown.has_value());
    const Result<std::optional<std::string>> note = document_bake(d);
    ASSERT_TRUE(note.has_value());
    EXPECT_FALSE(note->has_value());
    EXPECT_EQ(d.edits, shown->picture);
    // Nothing was pinned in this mode, so the step carries no settings, unlike the Koala one
    // above.
    EXPECT_EQ(d.undo.back().settings, nullptr);
    EXPECT_TRUE(settings_eq((*d.painted.settings).get(), d.settings.get()));
    ASSERT_TRUE(document_undo(d));
    // Pixel 3 was never painted. Undoing the freeze alone gives it back to the conversion.
    EXPECT_EQ(d.edits.pixels[3], 255);
}

// A conversion at quality best while the settings say fast: what refining leaves in the cache.
// The sanitizer build, where a best-quality Koala conversion takes long, marks a fast one.
Result<bool> refine_or_mark(Document& d) {
#ifdef VARDELLO_SANITIZED
    // The same test that must hold document_refine back comes first, so callers see false in both
    // builds when edits are in the way.
    if (document_refine_held(d)) return false;
    const Result<const Conversion*> fast = document_conversion(d);
    if (!fast) return std::unexpected(fast.error());
    // Only the quality mark changes and the pixels stay those of the fast conversion, which is
    // enough for the checks on when refining applies.
    d.conversion->settings.quality = Quality::best;
    return true;
#else
    return document_refine(d);
#endif
}

TEST(Refine, OnceForAModeWithARefinementAndHeldByEditsOfThePictureShown) {
    Document d = koala_rose();
    EXPECT_FALSE(document_refine_held(d));
    const Result<bool> first = refine_or_mark(d);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(*first);
    EXPECT_EQ(d.conversion->settings.quality, Quality::best);
    // The settings still say fast: refining swaps the cached conversion, not what the user chose,
    // and so leaves no undo step and no unsaved change.
    EXPECT_EQ(d.settings->quality, Quality::fast);
    EXPECT_TRUE(d.undo.empty());
    EXPECT_FALSE(d.dirty);
    // The cached conversion is at best already, so a second call has nothing to do. This also
    // spares the sanitizer build the slow conversion.
    EXPECT_FALSE(*document_refine(d));

    // Painting with refined false drops it; edits painted now hold refining back.
    document_drop_refined(d);
    // Emptying the cache means the next use converts again at the quality in the settings.
    EXPECT_FALSE(d.conversion.has_value());
    document_apply_edits(d, "Paint", std::vector<PaintPixel>{{0, 1}});
    EXPECT_TRUE(document_refine_held(d));
    EXPECT_FALSE(*document_refine(d));
    // Removing the edits lifts the hold, so the refinement below can run a second time.
    document_clear_edits(d, "Clear edits");
    EXPECT_FALSE(document_refine_held(d));
    EXPECT_TRUE(*refine_or_mark(d));

    // No source, no refinement, or best already: nothing to do.
    Document no_source = document_new(Mode::koala);
    EXPECT_FALSE(*document_refine(no_source));
    Document chars = document_new(Mode::hireschars);
    chars.source = SourcePicture{"rose.ppm", std::nullopt, rose()};
    EXPECT_FALSE(*document_refine(chars));
    Document best = koala_rose();
    best.settings = best.settings.with_quality(Quality::best);
    EXPECT_FALSE(*document_refine(best));
    // The answer was given without converting: the cache is still empty.
    EXPECT_FALSE(best.conversion.has_value());
}

} // namespace
} // namespace vardello
