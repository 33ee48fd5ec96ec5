/*
 * Pins the cell rules that modes get: four modes with a plain or shared rule and its three
 * numbers, and a longer list of modes with none.
 */
#include <gtest/gtest.h>

#include "pipeline/clash.hpp"

namespace vardello {
namespace {

TEST(CellRules, ComeFromTheCatalogue) {
    EXPECT_EQ(cell_rule(Mode::hires), (CellRule{CellRule::Kind::plain, 8, 8, 2}));
    EXPECT_EQ(cell_rule(Mode::koala), (CellRule{CellRule::Kind::shared, 4, 8, 3}));
    EXPECT_EQ(cell_rule(Mode::hiresfli), (CellRule{CellRule::Kind::plain, 8, 2, 2}));
    EXPECT_EQ(cell_rule(Mode::afli), (CellRule{CellRule::Kind::plain, 8, 1, 2}));
    // Just the kind is compared here, so the other fields of a none rule are left open.
    for (Mode m : {Mode::hiresspr, Mode::koalaspr, Mode::koalafli, Mode::fli, Mode::ecm, Mode::hireschars,
                   Mode::mcchars, Mode::ecmchars, Mode::sprites, Mode::koalascpu, Mode::hires16, Mode::mixed,
                   Mode::chunky160, Mode::chunky80, Mode::hires240}) {
        EXPECT_EQ(cell_rule(m).kind, CellRule::Kind::none) << static_cast<int>(m);
    }
}

} // namespace
} // namespace vardello
