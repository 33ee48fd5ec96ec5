#pragma once
// What the element and charset command tests share: documents made from pictures ImageMagick
// draws (a seeded plasma, a charset logo of DejaVu Sans Bold text), and the outside Python
// models beside the tests (count_logo_glyphs.py, decode_bitmap_part.py,
// sheet_colour_tables.py), run in a scratch folder. Used by api_tests only, which defines
// VARDELLO_PYTHON3 and VARDELLO_API_TESTS_DIR.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/state/app.hpp"
#include "call_driver.hpp"
#include "external_tool.hpp"

namespace vardello::api::testing::elements {

using ScratchFolder = vardello::testing::ScratchDir;

inline CallResult ok(CallResult reply) {
    EXPECT_FALSE(reply.failed()) << reply.error();
    return reply;
}

inline void run_or_fail(const ScratchFolder& dir, const std::string& command) {
    const int status = vardello::testing::run_in(dir, command);
    EXPECT_EQ(status, 0) << command << "\n" << vardello::testing::read_text(dir.file("tool.log"));
}

// A seeded plasma picture written by ImageMagick.
inline std::filesystem::path plasma_picture(const ScratchFolder& dir, const std::string& name, int w, int h, int seed) {
    run_or_fail(dir, "convert -seed " + std::to_string(seed) + " -size " + std::to_string(w) + "x" + std::to_string(h) +
                         " plasma:fractal '" + name + "'");
    return dir.file(name);
}

// "LOGO" in DejaVu Sans Bold on a transparent canvas, as bench/ecm_logo.sh draws it.
inline std::filesystem::path logo_picture(const ScratchFolder& dir) {
    run_or_fail(dir, "convert -size 640x200 xc:none -font DejaVu-Sans-Bold -pointsize 120 -fill '#3060c0' "
                     "-stroke '#102040' -strokewidth 4 -annotate +24+150 'LOGO' logo.png");
    return dir.file("logo.png");
}

// A document of the mode with the picture as its source, then the settings when given.
struct PictureApp {
    ScratchFolder data;
    App app{data.path()};

    PictureApp(const std::string& format, const std::filesystem::path& source,
               const nlohmann::json& settings = nullptr) {
        ok(call(app, "new", nlohmann::json{{"format", format}}));
        ok(call(app, "open_source", nlohmann::json{{"path", source.string()}}));
        if (!settings.is_null()) ok(call(app, "set_settings", nlohmann::json{{"settings", settings}}));
    }
};

// The charset logo 320 × 64 (40 × 8 cells).
inline PictureApp logo_app(const ScratchFolder& pictures) {
    return PictureApp("ecm", logo_picture(pictures), {{"format", "ecm"}, {"w", 320}, {"h", 64}});
}

// The first of "render"'s planes: the picture as shown.
inline std::vector<std::uint8_t> shown_plane(const CallResult& render) {
    const std::size_t n = render.json["w"].get<std::size_t>() * render.json["h"].get<std::size_t>();
    EXPECT_GE(render.payload.size(), n);
    return {render.payload.begin(), render.payload.begin() + static_cast<std::ptrdiff_t>(std::min(n, render.payload.size()))};
}

inline void append_paint_record(std::vector<std::uint8_t>& body, std::uint32_t index, std::uint8_t value) {
    for (int shift = 0; shift < 32; shift += 8) body.push_back(static_cast<std::uint8_t>(index >> shift));
    body.push_back(value);
}

inline std::string python_script(const std::string& name) {
    return std::string(VARDELLO_PYTHON3) + " '" + std::string(VARDELLO_API_TESTS_DIR) + "/" + name + "'";
}

using GlyphBytes = std::array<std::uint8_t, 8>;

// count_logo_glyphs.py's report.
struct GlyphCount {
    std::size_t columns = 0;
    std::size_t rows = 0;
    std::vector<GlyphBytes> glyphs;
    std::vector<std::size_t> uses;
    std::size_t distinct = 0;
    std::size_t single_use = 0;

    bool blank_or_full(std::size_t cell) const {
        return glyphs.at(cell) == GlyphBytes{} ||
               glyphs.at(cell) == GlyphBytes{255, 255, 255, 255, 255, 255, 255, 255};
    }
    // How many cells show the glyph.
    std::size_t uses_of(const GlyphBytes& glyph) const {
        return static_cast<std::size_t>(std::count(glyphs.begin(), glyphs.end(), glyph));
    }
};

inline GlyphCount count_glyphs(const ScratchFolder& dir, const std::vector<std::uint8_t>& plane, std::size_t w,
                               std::size_t h) {
    vardello::testing::write_bytes(dir.file("plane.bin"), plane);
    run_or_fail(dir, python_script("count_logo_glyphs.py") + " plane.bin " + std::to_string(w) + " " +
                         std::to_string(h) + " glyphs.json");
    const nlohmann::json report = nlohmann::json::parse(vardello::testing::read_text(dir.file("glyphs.json")));
    GlyphCount out;
    out.columns = report["columns"];
    out.rows = report["rows"];
    out.glyphs = report["glyphs"].get<std::vector<GlyphBytes>>();
    out.uses = report["uses"].get<std::vector<std::size_t>>();
    out.distinct = report["distinct"];
    out.single_use = report["single_use"];
    return out;
}

// decode_bitmap_part.py: 320 × 200 colour indexes from "koala" or "hires" data.
inline std::vector<std::uint8_t> decode_bitmap_part(const ScratchFolder& dir, const std::string& kind,
                                                    const std::vector<std::uint8_t>& data) {
    vardello::testing::write_bytes(dir.file("part.bin"), data);
    run_or_fail(dir, python_script("decode_bitmap_part.py") + " " + kind + " part.bin pixels.bin");
    return vardello::testing::read_bytes(dir.file("pixels.bin"));
}

// sheet_colour_tables.py of {palette, colors, owns, columns}.
inline nlohmann::json sheet_colour_tables(const ScratchFolder& dir, const nlohmann::json& request) {
    vardello::testing::write_text(dir.file("roles.json"), request.dump());
    run_or_fail(dir, python_script("sheet_colour_tables.py") + " roles.json tables.json");
    return nlohmann::json::parse(vardello::testing::read_text(dir.file("tables.json")));
}

} // namespace vardello::api::testing::elements
