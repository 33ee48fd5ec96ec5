#!/bin/sh
# Writes the order numbers of the generated threshold maps (the 64 x 64 blue-noise maps for square
# and wide pixels, the 8 x 8 wide order), worked out by the engine's own generators in one run, to
# both places that read them: core/src/quantize/blue_noise_orders.hpp (so that a process reads
# them instead of building them on first use) and ui/src/fills/threshold_orders.ts (the front
# end's fill styles). Run it after changing a generator; the quantize tests check the header
# against the generators, and a front-end test checks the two files against each other.
#
#   scripts/threshold_orders.sh BUILD_DIR    (a configured build; the generator,
#                                             core/tools/threshold_orders.cpp, is built there)
set -eu
build=${1:?usage: threshold_orders.sh BUILD_DIR}
top=$(cd "$(dirname "$0")/.." && pwd)
cmake --build "$build" --target vardello-threshold-orders >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/core/vardello-threshold-orders" "$work/blue_noise_orders.hpp" "$work/threshold_orders.ts"
mv "$work/blue_noise_orders.hpp" "$top/core/src/quantize/blue_noise_orders.hpp"
mv "$work/threshold_orders.ts" "$top/ui/src/fills/threshold_orders.ts"
