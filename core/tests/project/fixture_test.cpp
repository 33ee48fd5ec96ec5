// The committed project of an earlier build (data/project/): it opens with every member as it
// was written, and saving it again gives the bytes that build wrote. Fixtures are added beside
// it by later builds, never regenerated.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/document.hpp"
#include "document/layers.hpp"
#include "document/selections.hpp"
#include "external_tool.hpp"
#include "json/value.hpp"
#include "project/project.hpp"
#include "settings/normalize.hpp"
#include "settings/settings_value.hpp"
#include "source/source.hpp"

namespace vardello {
namespace {

using testing::ScratchDir;
namespace fs = std::filesystem;

const fs::path kData = fs::path(VARDELLO_TEST_DATA) / "project";

// HOME points at the scratch folder while a test runs, so the home form of the source is the
// same wherever the test runs.
class HomeAt {
public:
    explicit HomeAt(const fs::path& home) {
        // Copies the old value before setenv, because the pointer getenv gives may not outlive the
        // change. A null pointer leaves old_ empty.
        if (const char* old = std::getenv("HOME")) old_ = old;
        ::setenv("HOME", home.c_str(), 1);
    }
    // Puts HOME back even when an ASSERT leaves the test early, since that returns from the
    // function and the destructor still runs.
    ~HomeAt() {
        if (old_) {
            ::setenv("HOME", old_->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
    }

private:
    // Empty means HOME wasn't set, which differs from set to an empty text: the destructor removes
    // the variable in the first case.
    std::optional<std::string> old_;
};

// [index, bytes...] of every pixel whose byte at `at` isn't `blank`.
json::Json changed_pixels(std::span<const std::uint8_t> bytes, std::size_t stride, std::size_t at, std::uint8_t blank) {
    json::Json out = json::Json::array();
    // Needs a byte count that is a whole multiple of stride, since each pixel is read as stride
    // bytes. With stride 1 and blank 255, colour 0 at pixel 161 gives [161, 0]; with stride 4, at
    // 3 and blank 0, a pixel counts when its alpha isn't 0.
    for (std::size_t i = 0; i * stride < bytes.size(); ++i) {
        if (bytes[i * stride + at] == blank) continue;
        json::Json item = json::Json::array({static_cast<std::uint64_t>(i)});
        for (std::size_t k = 0; k < stride; ++k) item.push_back(static_cast<std::uint64_t>(bytes[i * stride + k]));
        out.push_back(item);
    }
    return out;
}

// What the test compares: every member of the opened document in plain JSON.
json::Json contents(const OpenedProject& p) {
    const Document& d = p.document;
    json::Json out = json::Json::object();
    out["settings"] = settings_to_value(d.settings.get());
    // The source is noted by name and size alone, so its path and pixels aren't compared here.
    out["source"] = d.source ? json::Json({{"name", d.source->name},
                                           {"width", d.source->picture->width},
                                           {"height", d.source->picture->height}})
                             : json::Json(nullptr);
    out["edits"] = changed_pixels(d.edits.pixels, 1, 0, 255);
    out["sketch"] = changed_pixels(d.sketch.rgba, 4, 3, 0);
    // Unlike the other members, this key is left out when there is no imported picture, so the
    // count of keys differs too.
    if (d.imported) {
        out["imported"] = {{"name", d.imported->name},
                           {"read_as", d.imported->read_as},
                           {"settings", settings_to_value(d.imported->settings.get())},
                           {"size", {d.imported->picture->w, d.imported->picture->h}},
                           {"picture", changed_pixels(d.imported->picture->pixels, 1, 0, 6)}};
    }
    out["painted"] = d.painted.settings ? json::Json(d.painted.refined ? "best" : "fast") : json::Json(nullptr);
    out["selections"] = json::Json::array();
    for (const SavedSelection& s : d.selections)
        out["selections"].push_back({{"name", s.name}, {"w", s.w}, {"h", s.h}, {"px", s.px}, {"mask", *s.mask}});
    out["missing_source"] = p.missing_source ? json::Json(*p.missing_source) : json::Json(nullptr);
    out["note"] = p.note ? json::Json(*p.note) : json::Json(nullptr);
    out["dirty"] = d.dirty;
    return out;
}

TEST(CommittedProject, OpensWithEveryMemberAndSavesToTheSameBytes) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    // Set before the project is read and kept until after it is saved, so a path in the home form
    // means the scratch folder in both steps.
    HomeAt home(dir.path());
    for (const char* name : {"project.vardello", "saved.vardello", "source.png"})
        fs::copy_file(kData / name, dir.file(name));
    auto opened = read_project(dir.file("project.vardello").string());
    ASSERT_TRUE(opened.has_value()) << engine_error_display(opened.error());
    const json::Json expected = json::Json::parse(testing::read_text(kData / "expected.json"));
    const json::Json got = contents(*opened);
    for (const auto& [key, value] : expected.items()) EXPECT_EQ(got[key], value) << key;
    // The loop checks the keys of expected.json only; this catches a member that contents adds and
    // the file lacks.
    EXPECT_EQ(got.size(), expected.size());
    ASSERT_TRUE(document_save_project(opened->document, dir.file("project.vardello").string()).has_value());
    // Compared with saved.vardello and not with the file that was opened, which also holds the
    // members added by hand.
    EXPECT_EQ(testing::read_text(dir.file("project.vardello")), testing::read_text(kData / "saved.vardello"));
}

// Run once by hand (--gtest_also_run_disabled_tests) to make the fixture in VARDELLO_FIXTURE_OUT;
// the unknown and recovery members are then added to project.vardello by hand.
TEST(CommittedProject, DISABLED_Write) {
    const char* out = std::getenv("VARDELLO_FIXTURE_OUT");
    // Stops before a null pointer reaches fs::path. The folder must already hold source.png, which
    // is read below.
    ASSERT_NE(out, nullptr);
    const fs::path folder(out);
    HomeAt home(folder);
    Document d = document_new(Mode::koala);
    Settings changed_settings = d.settings.get();
    changed_settings.tone.brightness = 0.125f;
    changed_settings.frame.place = std::array<double, 4>{0.125, 0.0, 0.875, 1.0};
    changed_settings.dither.strength = 0.75f;
    d.settings = normalize_settings(changed_settings);
    d.edits = IndexImage(d.settings->w, d.settings->h, 255);
    d.sketch = SketchLayer(d.settings->w, d.settings->h);
    auto picture = decode_picture_file(folder / "source.png");
    ASSERT_TRUE(picture.has_value());
    d.source = SourcePicture{"source.png", (folder / "source.png").string(),
                             std::make_shared<const DecodedPicture>(std::move(*picture))};
    // Index and colour pairs: 0 and 1 lie side by side, 161 is painted with colour 0, which is a
    // colour and not "no edit" (255), and 31999 is the last pixel of 160 × 200.
    document_apply_edits(d, "Paint", std::vector<PaintPixel>{{0, 1}, {1, 1}, {2, 14}, {161, 0}, {31999, 15}});
    document_paint_sketch(d, "Sketch", std::vector<SketchPixel>{{10, Rgba{255, 0, 0, 255}}, {11, Rgba{255, 0, 0, 255}},
                                                                {400, Rgba{0, 128, 255, 64}}});
    // A painted state is written only when its settings equal the document's, so it takes the
    // current ones after they are final.
    d.painted = PaintedState{d.settings, true};
    IndexImage imported(d.settings->w, d.settings->h, 6);
    // Every 33rd pixel takes the colour i % 16 over a ground of 6, the value contents treats as
    // blank. Pixel 198 gives 198 % 16 = 6 and so doesn't appear in the list.
    for (std::size_t i = 0; i < imported.pixels.size(); i += 33) imported.pixels[i] = static_cast<std::uint8_t>(i % 16);
    d.imported = ImportedPicture{d.settings, "old.kla", "Koala Painter", std::nullopt,
                                 std::make_shared<const IndexImage>(std::move(imported))};
    ASSERT_TRUE(document_save_selection(d, "Face", 4, 3, 2, 1, std::vector<std::uint8_t>{0, 1, 1, 0, 1, 1, 1, 1, 0, 0, 0, 1})
                    .has_value());
    ASSERT_TRUE(document_save_selection(d, "Ärmel ✂", 2, 2, 1, 1, std::vector<std::uint8_t>{1, 0, 0, 1}).has_value());
    ASSERT_TRUE(write_project(d, (folder / "saved.vardello").string()).has_value());
    ASSERT_TRUE(write_project(d, (folder / "project.vardello").string()).has_value());
    // The expected contents come from the file as read back, not from d, so they include what
    // reading sets, such as the note and the dirty flag.
    auto opened = read_project((folder / "project.vardello").string());
    ASSERT_TRUE(opened.has_value());
    testing::write_text(folder / "expected.json", contents(*opened).dump(1) + "\n");
}

} // namespace
} // namespace vardello
