/*
 * Maps each mode to its solver through a constant table indexed by the mode's numeric value. The
 * table's order is checked when compiling, so the lookup needs only a range check and no search.
 * Several modes share one solver.
 */
#include "convert/mode_solvers.hpp"

#include <array>

#include "bitmap/cell_bitmap.hpp"
#include "chars/solve.hpp"
#include "fli/solve.hpp"
#include "flispr/solve.hpp"
#include "koalaspr/solve.hpp"
#include "logo/solve.hpp"
#include "raced/free_colour.hpp"
#include "raced/mixed_solve.hpp"
#include "scpu/solve.hpp"
#include "settings/catalogue.hpp"
#include "sheet/solve.hpp"

namespace vardello {
namespace {

struct SolverRow {
    Mode mode;
    ModeSolver solve;
};

constexpr std::array<SolverRow, kModeCount> kSolvers = {{
    {Mode::hires, solve_cell_bitmap_mode},
    {Mode::koala, solve_cell_bitmap_mode},
    {Mode::hiresspr, solve_bitmap_sprites_mode},
    {Mode::koalaspr, solve_bitmap_sprites_mode},
    {Mode::hiresfli, solve_fli_sprites_mode},
    {Mode::koalafli, solve_fli_sprites_mode},
    {Mode::afli, solve_fli_mode},
    {Mode::fli, solve_fli_mode},
    {Mode::ecm, solve_ecm_mode},
    {Mode::hireschars, solve_chars_mode},
    {Mode::mcchars, solve_chars_mode},
    {Mode::ecmchars, solve_chars_mode},
    {Mode::sprites, solve_sprite_sheet_mode},
    {Mode::hires16, solve_free_colour_mode},
    {Mode::mixed, solve_mixed_mode},
    {Mode::chunky160, solve_free_colour_mode},
    {Mode::chunky80, solve_free_colour_mode},
    {Mode::hires240, solve_hires240_mode},
    {Mode::koalascpu, solve_scpu_mode},
}};

// A row out of place stops the build. So does a missing one: the array is then filled up with zero
// rows, whose mode 0 can't match their index.
static_assert([] {
    for (std::size_t i = 0; i < kSolvers.size(); ++i)
        if (static_cast<std::size_t>(kSolvers[i].mode) != i) return false;
    return true;
}());

} // namespace

ModeSolver mode_solver(Mode mode) {
    const auto index = static_cast<std::size_t>(mode);
    // Catches values cast from outside the enumeration, which would otherwise read past the table.
    ensure(index < kSolvers.size(), "mode value outside the solver table");
    return kSolvers[index].solve;
}

} // namespace vardello
