/*
 * Stops cpu_step at an invalid opcode, naming the byte and its address in hex.
 */
#include "prg/cpu6502.hpp"

#include <fmt/format.h>

#include "base/error.hpp"

namespace vardello {

void cpu_no_opcode(std::uint8_t opcode, std::uint16_t at) {
    internal_error(fmt::format("no opcode ${:02X} at ${:04X}", opcode, at));
}

} // namespace vardello
