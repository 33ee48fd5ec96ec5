// Outline fonts drawn through the font list against python3-fonttools' measures of DejaVu Sans,
// the loaded-font cache and its count of files read, and the errors. The process's HOME is a
// folder of hand-made fonts, set before the font list is first made.

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "external_tool.hpp"
#include "sfnt_bytes.hpp"
#include "text/font_cache.hpp"
#include "text/font_list.hpp"
#include "drawn_text.hpp"
#include "text/render_text.hpp"

namespace vardello {
namespace {

using namespace vardello::testing;
namespace fs = std::filesystem;

constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// HOME with ~/.fonts/outlineless.ttf: a name table and nothing to draw.
class FontHome : public ::testing::Environment {
public:
    // Google Test calls this before the first test. The font is written before HOME points at its
    // folder, so a list made from HOME afterwards finds the file complete.
    void SetUp() override {
        fs::create_directories(home.path() / ".fonts");
        write_bytes(home.path() / ".fonts" / "outlineless.ttf", single_font(family_table(u"Vardello Outlineless")));
        ::setenv("HOME", home.path().c_str(), 1);
    }
    static std::string outlineless() { return (home_path() / ".fonts" / "outlineless.ttf").string(); }
    static fs::path home_path() { return instance->home.path(); }
    // A member of the environment, which Google Test keeps until the tests have run, so the path
    // handed out by outlineless() stays good throughout.
    ScratchDir home;
    static FontHome* instance;
};
FontHome* FontHome::instance = nullptr;
// Runs during static initialization, because an environment must be registered before the tests
// start. The instance pointer is set by then, so the static helpers can follow it. Google Test
// takes ownership and deletes the object; nothing here may.
const auto* const kFontHome = [] {
    FontHome::instance = new FontHome;
    return ::testing::AddGlobalTestEnvironment(FontHome::instance);
}();

// The id the font list gives the file at this path.
std::string listed_id(const std::string& path) {
    for (const FontEntry& e : font_list())
        if (e.path == path) return e.id;
    // Stands in for an id when the font isn't installed. It matches no entry, and since the
    // refusal of an unknown font quotes its id, the failure names the missing path and the
    // package.
    return "(not listed: " + path + ", Debian's fonts-dejavu-core)";
}

// The size is in pixels an em: a length in font units comes out as length × size / units an em,
// which the first test relies on.
TextRequest outline(std::string text, const std::string& path, std::uint32_t size) {
    TextRequest r;
    r.text = std::move(text);
    r.font = listed_id(path);
    r.size = size;
    return r;
}

// One glyph's ink in font units: its area and the box around it.
struct GlyphMeasure {
    double area, xmin, ymin, xmax, ymax;
};

TEST(OutlineText, AgainstFonttools) {
    ScratchDir dir;
    const std::string script = (fs::path(__FILE__).parent_path() / "outline_reference.py").string();
    // The script gets the glyphs to measure one by one, then the pair to measure together. Its
    // output is read back from tool.log, which also serves as the failure message.
    ASSERT_EQ(run_in(dir, std::string("/usr/bin/python3 '") + script + "' " + kDejaVuSans + " HOgW AV"), 0)
        << read_text(dir.file("tool.log")) << "\n(python3-fonttools, Debian's package)";
    std::istringstream in(read_text(dir.file("tool.log")));
    std::string word;
    double units = 0, pair = 0;
    std::map<char, GlyphMeasure> measures;
    // The log is words and numbers: "units" and "pair" are each followed by a value, and a decimal
    // character code by the five numbers of a GlyphMeasure. Another word makes std::stoi throw,
    // which fails the test.
    while (in >> word) {
        if (word == "units") in >> units;
        else if (word == "pair") in >> pair;
        else {
            GlyphMeasure m{};
            in >> m.area >> m.xmin >> m.ymin >> m.xmax >> m.ymax;
            measures[static_cast<char>(std::stoi(word))] = m;
        }
    }
    // Also keeps a log without a units line from reaching the division below with 0.
    ASSERT_EQ(units, 2048);
    ASSERT_EQ(measures.size(), 4u);
    const double scale = 100.0 / units;
    for (const auto& [c, m] : measures) {
        SCOPED_TRACE(std::string(1, c));
        const TextCoverage out = drawn(outline(std::string(1, c), kDejaVuSans, 100));
        double sum = 0;
        // A byte of 255 is a fully covered pixel, so the sum over 255 is the ink's area in pixels,
        // with the partly covered edges counted by their share. The reference area goes by the
        // square of the scale.
        for (const std::uint8_t b : out.bytes) sum += b;
        const double area = m.area * scale * scale;
        EXPECT_NEAR(sum / 255.0, area, area * 0.005);
        // The crop holds every pixel the ink touches, so each side may widen by up to a pixel: O's
        // slivers (0.28 and 0.20 of a pixel) make it 69 for 67.48.
        EXPECT_NEAR(out.w, (m.xmax - m.xmin) * scale, 2.0);
        EXPECT_NEAR(out.h, (m.ymax - m.ymin) * scale, 2.0);
    }
    const TextCoverage av = drawn(outline("AV", kDejaVuSans, 100));
    EXPECT_NEAR(av.w, pair * scale, 1.5) << "A's advance and the pair's kerning";
    // Pins the reference itself: 2638 units × 100 / 2048 = 128.81. One unit is 0.049 of a pixel,
    // so a neighboring whole value would fail.
    EXPECT_NEAR(pair * scale, 128.81, 0.01);
}

// Each case changes one field of a copy of the plain request. An aspect of 2 halves the size along
// its own axis, and bold adds a single column of pixels and no row.
TEST(OutlineText, PixelAspectAndBold) {
    const TextRequest plain = outline("Hog", kDejaVuSans, 60);
    const TextCoverage a = drawn(plain);
    TextRequest wide = plain;
    wide.ax = 2;
    const TextCoverage b = drawn(wide);
    EXPECT_NEAR(b.w, a.w / 2.0, 1.5);
    EXPECT_EQ(b.h, a.h);
    TextRequest bold = plain;
    bold.bold = true;
    const TextCoverage c = drawn(bold);
    EXPECT_EQ(c.w, a.w + 1);
    EXPECT_EQ(c.h, a.h);
    TextRequest tall = plain;
    tall.ay = 2;
    EXPECT_NEAR(drawn(tall).h, a.h / 2.0, 1.5);
}

TEST(OutlineText, LinesMarginsAndMissingGlyphs) {
    const TextCoverage one = drawn(outline("H", kDejaVuSans, 40));
    const TextCoverage two = drawn(outline("H\nH", kDejaVuSans, 40));
    // DejaVu's line advance at 40: ceil(40 × (1901 + 483) / 2048) = 47.
    EXPECT_EQ(two.w, one.w);
    EXPECT_NEAR(two.h, one.h + 47, 1);
    // A character the face lacks draws its glyph 0, and a text of it still draws.
    EXPECT_GT(drawn(outline("\U0001F600", kDejaVuSans, 40)).w, 1u);
    const TextCoverage values = drawn(outline("O", kDejaVuSans, 40));
    EXPECT_TRUE(std::ranges::any_of(values.bytes, [](std::uint8_t v) { return v > 0 && v < 255; }))
        << "anti-aliased edges";
}

TEST(OutlineText, TooBig) {
    // 300 letters are refused with a message that has no measures, unlike the 25 below, whose
    // cropped size is known and reported.
    const Result<TextCoverage> canvas = render_text(outline(std::string(300, 'W'), kDejaVuSans, 200));
    ASSERT_FALSE(canvas.has_value());
    EXPECT_EQ(canvas.error().detail(), "That text is too big: a smaller size or shorter text.");
    // 25 W: the canvas passes, the cropped result doesn't.
    const Result<TextCoverage> cropped = render_text(outline(std::string(25, 'W'), kDejaVuSans, 200));
    ASSERT_FALSE(cropped.has_value());
    unsigned w = 0, h = 0;
    // A result of 2 proves only that both numbers were read: sscanf doesn't report a mismatch
    // after the last one, so the end of the message is checked separately.
    ASSERT_EQ(std::sscanf(cropped.error().detail().c_str(), "That text is %u \u00d7 %u pixels: too big", &w, &h), 2)
        << cropped.error().detail();
    EXPECT_NEAR(w, 4931, 3);
    EXPECT_NEAR(h, 146, 1);
    EXPECT_TRUE(cropped.error().detail().ends_with(" pixels: too big (a smaller size or shorter text)."));
}

// The count runs for the whole process, so the checks compare against its value at the start. The
// bold face is used because no other test here draws it, which makes the first draw a sure read.
TEST(OutlineText, OneLoadedFontReadOnce) {
    const auto reads = [] { return outline_font_files_read(); };
    const std::uint64_t start = reads();
    drawn(outline("A", kDejaVuBold, 20));
    EXPECT_EQ(reads(), start + 1);
    drawn(outline("B", kDejaVuBold, 30));
    EXPECT_EQ(reads(), start + 1) << "asked again: the loaded font";
    TextRequest builtin;
    builtin.text = "A";
    builtin.font = "builtin:8x8";
    drawn(builtin);
    EXPECT_EQ(reads(), start + 1) << "a built-in font doesn't touch the cache";

    TextRequest broken;
    broken.text = "A";
    broken.font = FontHome::outlineless();
    const Result<TextCoverage> refused = render_text(broken);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().detail(), FontHome::outlineless() + ": not a font this can draw");
    // The file had to be read to be refused, so it counts; the unlisted path below is refused
    // without a read.
    EXPECT_EQ(reads(), start + 2);
    TextRequest unlisted = broken;
    unlisted.font = "/tmp/unlisted.ttf";
    EXPECT_EQ(render_text(unlisted).error().detail(), "no such font: /tmp/unlisted.ttf") << "only listed fonts open";
    EXPECT_EQ(reads(), start + 2);

    drawn(outline("C", kDejaVuBold, 20));
    EXPECT_EQ(reads(), start + 2) << "a failure leaves the loaded font in place";
    // The regular face pushes the bold one out, so drawing bold again reads its file anew: two
    // more reads.
    drawn(outline("C", kDejaVuSans, 20));
    drawn(outline("C", kDejaVuBold, 20));
    EXPECT_EQ(reads(), start + 4) << "one slot: another font replaces it";
}

} // namespace
} // namespace vardello
