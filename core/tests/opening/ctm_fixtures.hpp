#pragma once
// CharPad project fixtures written byte by byte from the format's layout (versions 5, 6 and 7),
// shared by the reader's tests and the opener's.

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace vardello::ctm_fixture {

struct Bytes {
    std::vector<std::uint8_t> v;
    Bytes& u8(std::initializer_list<int> values) {
        for (const int b : values) v.push_back(static_cast<std::uint8_t>(b));
        return *this;
    }
    Bytes& u16(int value) { return u8({value & 0xFF, (value >> 8) & 0xFF}); }
    Bytes& text(const char* t) {
        while (*t) v.push_back(static_cast<std::uint8_t>(*t++));
        return *this;
    }
    Bytes& glyph(int row_value) {
        for (int r = 0; r < 8; ++r) v.push_back(static_cast<std::uint8_t>(row_value + r));
        return *this;
    }
    Bytes& marker(int n) { return u8({0xDA, 0xB0 + n}); }
};

// Glyph n: rows n*16 + 1 + r, non-zero and different for every n below 15.
inline int glyph_row(int n) { return n * 16 + 1; }

// Version 7 without tiles: 4 characters (colours 2, 3, 4, 5 by attribute), a 2 × 2 map.
inline std::vector<std::uint8_t> v7_plain(int display, int method, int char_colour = 7) {
    Bytes b;
    b.text("CTM").u8({7, 6, 9, 10, 11, char_colour, method, display, 0});
    b.marker(0).u16(3);
    for (int n = 0; n < 4; ++n) b.glyph(glyph_row(n));
    b.marker(1).u8({0x02, 0x0B, 0x04, 0x0D});
    b.marker(2).u16(2).u16(2).u16(3).u16(2).u16(1).u16(0);
    return b.v;
}

// Version 7 with tiles of 2 × 1: 4 characters, 2 tiles (tile 0 = chars 1, 2; tile 1 = chars 3, 0),
// a map of 2 × 1 tiles (1, 0), per-tile colours 5 and 6.
inline std::vector<std::uint8_t> v7_tiles() {
    Bytes b;
    b.text("CTM").u8({7, 0, 1, 2, 3, 7, 1, 0, 1});
    b.marker(0).u16(3);
    for (int n = 0; n < 4; ++n) b.glyph(glyph_row(n));
    b.marker(1).u8({0, 0, 0, 0});
    b.marker(2).u16(1).u8({2, 1}).u16(1).u16(2).u16(3).u16(0);
    b.marker(3).u8({5, 6});
    b.marker(4).u8({0, 0});
    b.marker(5).text("one").u8({0}).text("two").u8({0});
    b.marker(6).u16(2).u16(1).u16(1).u16(0);
    return b.v;
}

// Version 6 (flags bit 0 multicolor, bit 1 tiles), no tiles, multicolor, per-character colours;
// the first marker is $DA $B0 + first_marker_low.
inline std::vector<std::uint8_t> v6_plain(int first_marker_byte0 = 0xDA, int first_marker_byte1 = 0xB7) {
    Bytes b;
    b.text("CTM").u8({6, 0, 1, 2, 9, 2, 1});
    b.u8({first_marker_byte0, first_marker_byte1}).u16(1);
    b.glyph(glyph_row(0)).glyph(glyph_row(1));
    b.marker(1).u8({0x0D, 0x03});
    b.marker(2).u16(2).u16(1).u16(0).u16(1);
    return b.v;
}

// Version 5 with 2 × 2 tiles and their data left out (flag bit 1): 3 tiles, 12 characters, a map
// of 1 × 1 naming tile 2 (characters 8 to 11).
inline std::vector<std::uint8_t> v5_tiles_left_out() {
    Bytes b;
    b.text("CTM").u8({5, 0, 1, 2, 9, 2, 0x03});
    b.u16(11).u16(2).u8({2, 2}).u16(1).u16(1);
    for (int n = 0; n < 12; ++n) b.glyph(glyph_row(n));
    for (int n = 0; n < 12; ++n) b.u8({n});
    b.u16(2);
    return b.v;
}

// Version 5 with 1 × 2 tiles whose data is stored, colours per tile; multicolor (flag bit 2).
inline std::vector<std::uint8_t> v5_tiles_stored() {
    Bytes b;
    b.text("CTM").u8({5, 0, 1, 2, 9, 1, 0x05});
    b.u16(2).u16(1).u8({1, 2}).u16(2).u16(1);
    for (int n = 0; n < 3; ++n) b.glyph(glyph_row(n));
    b.u8({0, 0, 0});
    b.u16(2).u16(1).u16(0).u16(7); // tile 0: chars 2, 1; tile 1: char 0, then 7 (past the charset)
    b.u8({0x0C, 0x0E});
    b.u16(1).u16(0);
    return b.v;
}

// A charset logo's project as the export writes it: method 0, background 1, character colour 0.
inline std::vector<std::uint8_t> v7_logo(int width, int char_colour = 0, int display = 0) {
    Bytes b;
    b.text("CTM").u8({7, 1, 1, 1, 1, char_colour, 0, display, 0});
    b.marker(0).u16(1).glyph(glyph_row(0)).glyph(glyph_row(1));
    b.marker(1).u8({0, 0});
    b.marker(2).u16(width).u16(1);
    for (int i = 0; i < width; ++i) b.u16(i % 3); // character 2 is missing
    return b.v;
}

// 2 KB: version 5, tile data left out, 255 × 255 tiles, a map of 1,000 × 1 tiles.
inline std::vector<std::uint8_t> v5_huge_tiles() {
    Bytes b;
    b.text("CTM").u8({5, 0, 1, 2, 9, 0, 0x03});
    b.u16(0).u16(0).u8({255, 255}).u16(1000).u16(1);
    b.glyph(1).u8({0});
    for (int i = 0; i < 1000; ++i) b.u16(0);
    return b.v;
}

} // namespace vardello::ctm_fixture
