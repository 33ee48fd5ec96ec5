#pragma once
// An outline font (TrueType, OpenType, a face of a collection) parsed by FreeType: its metrics in
// font units, its glyphs' advances and kerning, and a glyph's anti-aliased coverage drawn at any
// scale and place. The font owns its file's bytes, its FreeType library and its face; every use
// of the face holds the font's own mutex, so one font may serve several threads.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "base/error.hpp"

namespace vardello {

struct OutlineMetrics {
    float units_per_em = 0.0f;
    // From the horizontal header, in font units; the descender is negative below the baseline.
    float ascender = 0.0f;
    float descender = 0.0f;
    float line_gap = 0.0f;
};

// A canvas of coverage bytes, row by row.
struct CoverageCanvas {
    std::span<std::uint8_t> bytes;
    std::size_t width = 0;
    std::size_t height = 0;
};

class OutlineFont {
public:
    // Face `face` of the file's bytes; none when FreeType refuses them, the face has no
    // outlines, or its ascender and descender are one (it has no height to be sized by).
    static std::shared_ptr<const OutlineFont> parse(std::vector<std::uint8_t> bytes, std::uint32_t face);

    ~OutlineFont();
    OutlineFont(const OutlineFont&) = delete;
    OutlineFont& operator=(const OutlineFont&) = delete;

    const OutlineMetrics& metrics() const { return metrics_; }
    // 0 when the face has no glyph for it.
    std::uint32_t glyph_index(char32_t code_point) const;
    // In font units.
    float advance(std::uint32_t glyph) const;
    float kerning(std::uint32_t left, std::uint32_t right) const;

    // The glyph's outline scaled by (hf, vf) pixels a font unit with its origin at the pen
    // (x, y), y growing downwards: each canvas pixel of the glyph's pixel box (the scaled bounds
    // widened outwards to whole pixels) takes the larger of its byte and the glyph's coverage
    // (0 to 255). Pixels outside the canvas are dropped. `scratch` is reused between calls.
    void draw_glyph(std::uint32_t glyph, float hf, float vf, float x, float y, CoverageCanvas canvas,
                    std::vector<std::uint8_t>& scratch) const;

private:
    struct FreeType;
    OutlineFont() = default;

    std::vector<std::uint8_t> bytes_;
    std::unique_ptr<FreeType> ft_;
    OutlineMetrics metrics_;
    mutable std::mutex mutex_;
};

} // namespace vardello
