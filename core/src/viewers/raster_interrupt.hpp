#pragma once
// The raster interrupts of a sprite multiplexer as its planner writes them and the sprite viewer
// turns them into code: per interrupt its raster line, its steps (register writes and waits for
// a raster line) and the interrupt that follows it in the frame.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vardello {

// One step of a raster interrupt, 4 bytes.
struct RegWrite {
    enum Kind : std::uint8_t {
        store = 0,     // write `value` to `address`
        wait_line = 1, // wait until the raster line's low 8 bits reach `value` (address 0)
    };
    std::uint8_t kind = store;
    std::uint8_t value = 0;
    // A VIC-II register or a sprite pointer; 0 for a wait.
    std::uint16_t address = 0;

    bool operator==(const RegWrite&) const = default;
};

struct RasterInterrupt {
    // Executed in order.
    std::vector<RegWrite> writes;
    // The interrupt that follows in the frame; 0 is the frame start. An interrupt whose next is
    // itself leaves the raster compare and the vector as they are.
    std::size_t next = 0;
    // The raster line the interrupt fires at (the compare's ninth bit stays clear).
    std::uint8_t line = 0;

    bool operator==(const RasterInterrupt&) const = default;
};

} // namespace vardello
