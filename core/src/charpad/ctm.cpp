#include "charpad/ctm.hpp"

#include <algorithm>

namespace vardello {

namespace {

void put_u16(std::vector<std::uint8_t>& out, std::size_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8 & 0xFF));
}

void put_marker(std::vector<std::uint8_t>& out, std::uint8_t block) {
    out.push_back(0xDA);
    out.push_back(block);
}

} // namespace

Result<std::vector<std::uint8_t>> write_charpad_ctm(std::uint8_t kind, std::span<const std::uint8_t> glyph_bytes,
                                                    std::size_t count, std::span<const std::uint8_t> map,
                                                    std::size_t width, std::span<const std::uint8_t> colors,
                                                    const std::array<std::uint8_t, 4>& shared) {
    // The map's width and height are 16-bit numbers in the file.
    const bool fits = count >= 1 && count <= 256 && width >= 1 && width <= 0xFFFF && map.size() % width == 0 &&
                      map.size() / width <= 0xFFFF && colors.size() >= count &&
                      std::all_of(map.begin(), map.end(), [&](std::uint8_t cell) { return cell < count; });
    if (!fits) return std::unexpected(EngineError::message("the characters and map don't fit together"));

    std::vector<std::uint8_t> out;
    out.reserve(12 + 4 + 8 * count + 2 + count + 6 + 2 * map.size());
    out.insert(out.end(), {'C', 'T', 'M', 7});
    for (const std::uint8_t c : shared) out.push_back(c & 0x0F);
    out.push_back(colors[0] & 0x0F); // the character colour: character 0's
    out.push_back(2);                // coloured per character
    out.push_back(kind);
    out.push_back(0); // no tiles

    put_marker(out, 0xB0);
    put_u16(out, count - 1);
    for (std::size_t i = 0; i < 8 * count; ++i) out.push_back(i < glyph_bytes.size() ? glyph_bytes[i] : 0);
    put_marker(out, 0xB1);
    for (std::size_t i = 0; i < count; ++i) out.push_back(colors[i] & 0x0F);
    put_marker(out, 0xB2);
    put_u16(out, width);
    put_u16(out, map.size() / width);
    for (const std::uint8_t cell : map) put_u16(out, cell);
    return out;
}

} // namespace vardello
