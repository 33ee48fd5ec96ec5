#pragma once
// A VIC-II character-mode renderer for the tests, written from the chip's rules and reading a
// machine's memory: the bank from CIA 2's port A ($DD00, its data direction $DD02), the screen
// and charset from $D018, extended colour (bit 6 of $D011) and multicolor (bit 4 of $D016),
// colour RAM with its bit 3 choosing multicolor cells, and the backgrounds $D021-$D024. It draws
// the 320 × 200 display window, one pixel a hires pixel; it knows nothing of how Vardello's
// programs or codecs lay their data out.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "image/image.hpp"
#include "prg/emu.hpp"

namespace vardello::testing {

// What the VIC sees of a C64.
struct VicMemory {
    std::span<const std::uint8_t> ram;       // 64 KiB
    std::span<const std::uint8_t> color_ram; // 1,000 nybbles (the low 4 bits count)
    std::span<const std::uint8_t> vic;       // $D000-$D03F
    std::uint8_t port_a = 0;                 // $DD00
    std::uint8_t port_a_ddr = 0;             // $DD02
};

inline VicMemory vic_memory_of(const Emu6502& emu) {
    return VicMemory{emu.ram, std::span<const std::uint8_t>(emu.io).subspan(0x800, 1000), emu.vic, emu.io[0xD00],
                     emu.io[0xD02]};
}

struct VicScreen {
    IndexImage pixels; // 320 × 200, colour indexes
    std::uint8_t border = 0;
};

// The character screen the memory shows; an error text when it shows something this renderer
// doesn't draw (a bitmap mode, blanked display, scrolled or narrowed screen, the character ROM).
inline std::optional<VicScreen> render_vic_char_screen(const VicMemory& m, std::string* error = nullptr) {
    const auto fail = [&](const char* text) -> std::optional<VicScreen> {
        if (error != nullptr) *error = text;
        return std::nullopt;
    };
    if (m.ram.size() != 65536 || m.color_ram.size() < 1000 || m.vic.size() < 0x2F) return fail("memory of the wrong size");
    const std::uint8_t d011 = m.vic[0x11];
    const std::uint8_t d016 = m.vic[0x16];
    const std::uint8_t d018 = m.vic[0x18];
    if ((d011 & 0x10) == 0) return fail("the display is blanked");
    if ((d011 & 0x20) != 0) return fail("a bitmap mode");
    if ((d011 & 0x0F) != 0x0B || (d016 & 0x0F) != 0x08) return fail("a scrolled or narrowed screen");
    const bool ecm = (d011 & 0x40) != 0;
    const bool mcm = (d016 & 0x10) != 0;
    // Lines of port A that are inputs read high; the bank is the complement of the two bits.
    const unsigned pins = static_cast<unsigned>((m.port_a | ~m.port_a_ddr) & 3u);
    const unsigned bank = (3u - pins) * 0x4000u;
    const unsigned screen = bank + (d018 >> 4) * 0x400u;
    const unsigned charset = bank + ((d018 >> 1) & 7u) * 0x800u;
    if ((bank == 0x0000 || bank == 0x8000) && (charset & 0x3000u) == 0x1000u) return fail("the character ROM");

    VicScreen out{IndexImage(320, 200), static_cast<std::uint8_t>(m.vic[0x20] & 15)};
    const auto background = [&](unsigned n) { return static_cast<std::uint8_t>(m.vic[0x21 + n] & 15); };
    for (unsigned row = 0; row < 25; ++row)
        for (unsigned column = 0; column < 40; ++column) {
            const unsigned cell = row * 40 + column;
            const std::uint8_t code = m.ram[screen + cell];
            const std::uint8_t colour = m.color_ram[cell] & 15;
            const unsigned glyph = ecm ? code & 63u : code;
            for (unsigned line = 0; line < 8; ++line) {
                const std::uint8_t byte = m.ram[(charset + glyph * 8 + line) & 0xFFFF];
                for (unsigned x = 0; x < 8; ++x) {
                    std::uint8_t c = 0;
                    if (ecm && mcm) {
                        c = 0; // an invalid mode: black
                    } else if (ecm) {
                        c = (byte >> (7 - x) & 1u) ? colour : background(code >> 6);
                    } else if (mcm && (colour & 8) != 0) {
                        const unsigned pair = byte >> (6 - (x & ~1u)) & 3u;
                        c = pair == 3 ? static_cast<std::uint8_t>(colour & 7) : background(pair);
                    } else {
                        // Hires cells; in multicolor mode their colour is the low three bits.
                        const std::uint8_t ink = mcm ? static_cast<std::uint8_t>(colour & 7) : colour;
                        c = (byte >> (7 - x) & 1u) ? ink : background(0);
                    }
                    out.pixels.at(column * 8 + x, row * 8 + line) = c;
                }
            }
        }
    return out;
}

} // namespace vardello::testing
