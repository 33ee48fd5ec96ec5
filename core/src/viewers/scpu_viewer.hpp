#pragma once
// The C64 program that shows a SuperCPU multicolor picture: a multicolor bitmap whose background
// ($D021) is written anew for every 4 × 1 cell, once a phi2 cycle, by raster kernels running at
// 20 MHz on a SuperCPU. Without a 65816 (or at 1 MHz) the program prints a message and returns.
// The code is documented opcodes only: a 65816 runs the undocumented ones as other instructions.
// Also the layout of the mode's 18,000-byte data file, which the program's data comes from.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "prg/asm.hpp"
#include "prg/program.hpp"

namespace vardello {

// The SuperCPU multicolor data file: the Koala bitmap, the screen (c1 high, c2 low), colour RAM
// (c3), then the 8,000 backgrounds, 40 a line.
inline constexpr std::size_t kScpuDataSize = 18000;
inline constexpr std::size_t kScpuBitmapOffset = 0;
inline constexpr std::size_t kScpuScreenOffset = 8000;
inline constexpr std::size_t kScpuColourRamOffset = 9000;
inline constexpr std::size_t kScpuBackgroundsOffset = 10000;

// One row of the viewer's chip table: the chip's name ("pal", "ntsc"), the lead writes before
// cell 1 of a regular line at nudge 0, and the nops between a line's raster poll and its jump
// into the write slots.
struct ScpuChip {
    std::string name;
    unsigned delay = 16;
    unsigned nops = 4;

    bool operator==(const ScpuChip&) const = default;
};

// Two rows time alike (one set of kernels serves both chips) when delays and nops are equal.
bool scpu_chips_time_alike(const ScpuChip& a, const ScpuChip& b);

// The table every picture's program uses: ("pal", 16, 4) and ("ntsc", 16, 4).
std::array<ScpuChip, 2> scpu_viewer_chips();

enum class ScpuKernelKind : std::uint8_t { picture, test_pattern };

// A kernel's self-modified jump into its write slots: the jmp's label and the slots' label.
struct ScpuJumpPair {
    std::string jump;
    std::string slots;

    bool operator==(const ScpuJumpPair&) const = default;
};

// Appends one kernel; its jump pairs, the badline's first. The kernel refers to the labels
// `tlead` and `keys`, which the viewer defines.
std::array<ScpuJumpPair, 2> emit_scpu_kernel(Asm& a, const ScpuChip& chip, ScpuKernelKind kind);

// `data`: the 18,000 bytes of the data file (another size is a broken contract). `test`: 1 to
// start with the test pattern; `nudge`: writes added to each line's lead, -4 to 4.
Result<C64Program> build_scpu_viewer(std::span<const std::uint8_t> data, std::span<const ScpuChip, 2> chips,
                                     std::uint8_t test, int nudge);

// The memory notes and the text on what depends on the picture.
C64Program scpu_viewer_notes(C64Program program);

// The 10,185-byte backgrounds block at $4000: a 256-byte table a cell column 1-39 (200 used),
// then the 201 lead colours (cell 0 of each line, line 0's again at the end).
std::vector<std::uint8_t> scpu_backgrounds_block(std::span<const std::uint8_t> data);

} // namespace vardello
