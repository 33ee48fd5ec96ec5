#!/bin/sh
# The character modes' outputs (PNG, data, program) for a fixed set of pictures and settings,
# written by vardello-bench into OUT with one checksum list, so two builds can be compared:
#
#   bench/chars_outputs.sh BUILD_DIR OUT_DIR      (then: diff OUT_A/sums OUT_B/sums)
#
# Pictures: ImageMagick's built-ins, a seeded plasma and grace_hopper.jpg from Debian's
# python-matplotlib-data when installed, all at 512 × 512.
set -eu
build=${1:?usage: chars_outputs.sh BUILD_DIR OUT_DIR}
out=${2:?usage: chars_outputs.sh BUILD_DIR OUT_DIR}
bench="$build/bench/vardello-bench"
[ -x "$bench" ] || { echo "no $bench" >&2; exit 1; }
mkdir -p "$out/pictures"
pics="$out/pictures"
convert rose: -resize 512x512! "$pics/rose.png"
convert logo: -resize 512x512! "$pics/logo.png"
convert wizard: -resize 512x512! "$pics/wizard.png"
convert -seed 7 -size 512x512 plasma:fractal "$pics/plasma.png"
hopper=/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg
if [ -f "$hopper" ]; then convert "$hopper" -resize 512x512! "$pics/hopper.png"; fi

modes="--mode hireschars --mode mcchars --mode ecmchars"
n=0
run() {
    n=$((n + 1))
    dir="$out/set$n"
    mkdir -p "$dir"
    echo "$*" >"$dir/settings"
    # shellcheck disable=SC2086
    "$bench" $modes --repeat 1 --out "$dir" "$@" "$pics"/*.png >"$dir/log" 2>&1 || true
}
run
run --dither none
run --dither bayer4
run --dither floyd
run --dither pair2
run --quality best
run --settings '{"chars":{"per_char":true}}'
run --settings '{"chars":{"per_char":true,"limit":40}}'
run --settings '{"chars":{"limit":32,"reserved":5}}'
run --settings '{"chars":{"reduce":false}}'
run --settings '{"chars":{"colors":[0,null,12,null]}}'
run --settings '{"frame":{"filter":"majority"}}'
run --settings '{"chars":{"limit":1}}'

cd "$out"
find set* -type f \( -name '*.png' -o -name '*.bin' -o -name '*.prg' -o -name settings \) | sort | xargs sha256sum >sums
# Errors the runs printed (refusals are outputs too).
for d in set*; do grep -v -E 'median_ms|program_ms|peak_rss' "$d/log" | sed "s|^|$d: |" || true; done >errors
wc -l <sums
