#include "source/orientation.hpp"

#include <cstring>
#include <utility>

namespace vardello {

namespace {
struct TiffReader {
    std::span<const std::uint8_t> data;
    bool big_endian = false;

    bool u16(std::size_t at, std::uint32_t& out) const {
        if (at > data.size() || data.size() - at < 2) return false;
        out = big_endian ? (data[at] << 8 | data[at + 1]) : (data[at + 1] << 8 | data[at]);
        return true;
    }
    bool u32(std::size_t at, std::uint32_t& out) const {
        std::uint32_t hi = 0, lo = 0;
        if (!u16(at, big_endian ? hi : lo) || !u16(at + 2, big_endian ? lo : hi)) return false;
        out = hi << 16 | lo;
        return true;
    }
};
} // namespace

int exif_orientation(std::span<const std::uint8_t> exif) {
    static constexpr std::uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (exif.size() >= 6 && std::memcmp(exif.data(), kExifHeader, 6) == 0) exif = exif.subspan(6);
    if (exif.size() < 8) return 1;
    TiffReader r{exif};
    if (exif[0] == 'M' && exif[1] == 'M') r.big_endian = true;
    else if (!(exif[0] == 'I' && exif[1] == 'I')) return 1;
    std::uint32_t magic = 0, ifd = 0, count = 0;
    if (!r.u16(2, magic) || magic != 42 || !r.u32(4, ifd) || !r.u16(ifd, count)) return 1;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = std::size_t{ifd} + 2 + std::size_t{i} * 12;
        std::uint32_t tag = 0, type = 0, n = 0, value = 0;
        if (!r.u16(entry, tag) || !r.u16(entry + 2, type) || !r.u32(entry + 4, n)) return 1;
        if (tag != 0x0112) continue;
        // A SHORT value of count 1 sits in the first two bytes of the value field.
        if (type != 3 || n < 1 || !r.u16(entry + 8, value)) return 1;
        return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
    return 1;
}

void apply_orientation(std::vector<std::uint8_t>& rgba, std::uint32_t& width, std::uint32_t& height,
                       int orientation) {
    if (orientation < 2 || orientation > 8) return;
    const std::size_t w = width, h = height;
    const bool swaps = orientation >= 5;
    const std::size_t ow = swaps ? h : w, oh = swaps ? w : h;
    std::vector<std::uint8_t> out(rgba.size());
    for (std::size_t y = 0; y < oh; ++y)
        for (std::size_t x = 0; x < ow; ++x) {
            std::size_t sx = x, sy = y;
            switch (orientation) {
            case 2: sx = w - 1 - x; break;
            case 3: sx = w - 1 - x; sy = h - 1 - y; break;
            case 4: sy = h - 1 - y; break;
            case 5: sx = y; sy = x; break;
            case 6: sx = y; sy = h - 1 - x; break;
            case 7: sx = w - 1 - y; sy = h - 1 - x; break;
            case 8: sx = w - 1 - y; sy = x; break;
            }
            std::memcpy(&out[(y * ow + x) * 4], &rgba[(sy * w + sx) * 4], 4);
        }
    rgba = std::move(out);
    width = static_cast<std::uint32_t>(ow);
    height = static_cast<std::uint32_t>(oh);
}

} // namespace vardello
