/*
 * Builds version 7 CharPad project bytes in memory. Each public writer checks its sizes through
 * map_fits, then passes a CtmHeader to ctm_bytes, which writes the header and three marked blocks
 * in a fixed order: characters, attributes, map. ctm_bytes checks nothing itself, so the tests
 * must come first.
 */
#include "charpad/ctm.hpp"

#include <algorithm>

namespace vardello {

namespace {

// Low byte first: 0x0128 goes out as 0x28, 0x01. Bits above 16 are dropped, so the caller keeps
// the value in range.
void put_u16(std::vector<std::uint8_t>& out, std::size_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8 & 0xFF));
}

void put_marker(std::vector<std::uint8_t>& out, std::uint8_t block) {
    out.push_back(0xDA);
    out.push_back(block);
}

// The writers fill this by position, so the order of the fields matters.
struct CtmHeader {
    std::array<std::uint8_t, 4> shared;
    std::uint8_t char_colour;
    std::uint8_t method;
    std::uint8_t display;
};

// Header, charset, attributes and map of a version 7 file; the caller has checked the sizes.
std::vector<std::uint8_t> ctm_bytes(const CtmHeader& header, std::span<const std::uint8_t> glyph_bytes,
                                    std::size_t count, std::span<const std::uint8_t> attributes,
                                    std::span<const std::uint8_t> map, std::size_t width) {
    std::vector<std::uint8_t> out = {'C', 'T', 'M', 7};
    // The exact final size: 12 header bytes, 4 for marker and count, the glyphs, 2 for a marker,
    // the attributes, 6 for marker, width and height, then 2 bytes a cell.
    out.reserve(12 + 4 + 8 * count + 2 + count + 6 + 2 * map.size());
    for (const std::uint8_t c : header.shared) out.push_back(c & 0x0F);
    out.push_back(header.char_colour & 0x0F);
    out.push_back(header.method);
    out.push_back(header.display);
    out.push_back(0); // no tiles

    put_marker(out, 0xB0);
    // Stored less one, so 256 characters give 255; a count of 0 would wrap to 0xFFFF.
    put_u16(out, count - 1);
    for (std::size_t i = 0; i < 8 * count; ++i) out.push_back(i < glyph_bytes.size() ? glyph_bytes[i] : 0);
    put_marker(out, 0xB1);
    for (std::size_t i = 0; i < count; ++i) out.push_back(i < attributes.size() ? attributes[i] & 0x0F : 0);
    put_marker(out, 0xB2);
    put_u16(out, width);
    put_u16(out, map.size() / width);
    for (const std::uint8_t cell : map) put_u16(out, cell);
    return out;
}

// The map's width and height are 16-bit numbers in the file.
bool map_fits(std::span<const std::uint8_t> map, std::size_t width, std::size_t count) {
    // Testing width first keeps the remainder and the division from dividing by zero. An empty map
    // passes, with height 0.
    return width >= 1 && width <= 0xFFFF && map.size() % width == 0 && map.size() / width <= 0xFFFF &&
           std::all_of(map.begin(), map.end(), [&](std::uint8_t cell) { return cell < count; });
}

} // namespace

Result<std::vector<std::uint8_t>> write_logo_ctm(std::span<const std::uint8_t> glyph_bytes,
                                                 std::span<const std::uint8_t> map, std::size_t width, bool ecm) {
    const std::size_t count = glyph_bytes.size() / 8;
    if (count < 1 || !map_fits(map, width, count))
        return std::unexpected(EngineError::message("the charset and map don't fit together"));
    // The empty attribute list gives each character colour 0.
    return ctm_bytes({{1, 1, 1, 1}, 0, 0, static_cast<std::uint8_t>(ecm ? 2 : 0)}, glyph_bytes, count, {}, map, width);
}

Result<std::vector<std::uint8_t>> write_charpad_ctm(std::uint8_t kind, std::span<const std::uint8_t> glyph_bytes,
                                                    std::size_t count, std::span<const std::uint8_t> map,
                                                    std::size_t width, std::span<const std::uint8_t> colors,
                                                    const std::array<std::uint8_t, 4>& shared) {
    // These tests also make colors[0] and colors.first(count) valid below.
    const bool fits = count >= 1 && count <= 256 && colors.size() >= count && map_fits(map, width, count);
    if (!fits) return std::unexpected(EngineError::message("the characters and map don't fit together"));
    // The character colour is character 0's; coloured per character.
    return ctm_bytes({shared, colors[0], 2, kind}, glyph_bytes, count, colors.first(count), map, width);
}

} // namespace vardello
