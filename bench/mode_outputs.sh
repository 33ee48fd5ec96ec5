#!/bin/sh
# Every converting mode's outputs (PNG, data, program) for a fixed set of pictures and settings,
# written by vardello-bench into OUT with one checksum list, so two builds can be compared:
#
#   bench/mode_outputs.sh BUILD_DIR OUT_DIR [MODE...]    (then: diff OUT_A/sums OUT_B/sums)
#
# Without modes it runs the ones vardello-bench measures by default. Each mode goes through both
# qualities under pair2, bayer4, floyd and none, the majority filter, and for the character modes
# their own settings. Pictures: ImageMagick's built-ins, a seeded plasma and grace_hopper.jpg from
# Debian's python-matplotlib-data when installed, all at 512 × 512 (MODE_OUTPUTS_SIZE changes it).
# The resampler's filters and framings run again over pictures of other shapes: wide, tall, larger
# than any mode, and with transparent parts.
# MODE_OUTPUTS_THREADS=N runs every conversion on N threads (all of them when unset), so a run on one
# thread can be compared with one on many.
set -eu
usage="usage: mode_outputs.sh BUILD_DIR OUT_DIR [MODE...]"
build=${1:?$usage}
out=${2:?$usage}
shift 2
bench="$build/bench/vardello-bench"
[ -x "$bench" ] || { echo "no $bench" >&2; exit 1; }
size=${MODE_OUTPUTS_SIZE:-512x512}
threads=${MODE_OUTPUTS_THREADS:+--threads $MODE_OUTPUTS_THREADS}
mkdir -p "$out/pictures"
pics="$out/pictures"
convert rose: -resize "$size!" "$pics/rose.png"
convert logo: -resize "$size!" "$pics/logo.png"
convert -seed 7 -size "$size" plasma:fractal "$pics/plasma.png"
hopper=/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg
if [ -f "$hopper" ]; then convert "$hopper" -resize "$size!" "$pics/hopper.png"; fi
shapes="$out/shapes"
mkdir -p "$shapes"
convert -seed 11 -size 1500x260 plasma:fractal "$shapes/wide.png"
convert -seed 12 -size 190x1300 plasma:fractal "$shapes/tall.png"
convert -seed 13 -size 2400x1700 plasma:fractal "$shapes/large.png"
convert logo: -resize 700x500! -transparent white "$shapes/clear.png"

ALL_MODES=$([ $# -eq 0 ] && echo 1 || echo 0)
# Without modes given, the ones vardello-bench measures by default, read from its own lines.
if [ $# -eq 0 ]; then
    convert rose: -resize 32x32! "$out/probe.png"
    # shellcheck disable=SC2046
    set -- $("$bench" --repeat 1 "$out/probe.png" | awk '/ median_ms=/ { print $2 }')
    rm -f "$out/probe.png"
fi
modes=""
for m in "$@"; do modes="$modes --mode $m"; done
chars="--mode hireschars --mode mcchars --mode ecmchars"
n=0
run() {
    n=$((n + 1))
    dir="$out/set$n"
    mkdir -p "$dir"
    echo "$*" >"$dir/settings"
    # shellcheck disable=SC2086
    "$bench" --repeat 1 $threads --out "$dir" "$@" "${pictures:-$pics}"/*.png >"$dir/log" 2>&1 || true
}
for quality in fast best; do
    for dither in pair2 bayer4 floyd none; do
        # shellcheck disable=SC2086
        run $modes --quality $quality --dither $dither
    done
done
# shellcheck disable=SC2086
run $modes --settings '{"frame":{"filter":"majority"}}'
# shellcheck disable=SC2086
run $modes --settings '{"frame":{"filter":"nearest"}}'
pictures=$shapes
for settings in '{"frame":{"filter":"lanczos"}}' '{"frame":{"filter":"lanczosclean"}}' '{"frame":{"filter":"box"}}' \
    '{"frame":{"filter":"bilinear"}}' '{"frame":{"filter":"nearest"}}' '{"frame":{"filter":"majority"}}' \
    '{"frame":{"mode":"fit","filter":"lanczos"}}' '{"frame":{"mode":"fit","filter":"majority"}}' \
    '{"frame":{"rotate":90,"flip_h":true}}' '{"frame":{"rotate":33,"mode":"fit","filter":"box"}}' \
    '{"frame":{"zoom":3.5,"pan":[0.2,0.8]}}' '{"frame":{"zoom":0.4,"filter":"bilinear"}}' \
    '{"frame":{"filter":"lanczos"},"tone":{"brightness":0.2}}'; do
    # shellcheck disable=SC2086
    run $modes --settings "$settings"
done
pictures=
if [ "$ALL_MODES" = 1 ]; then
    # shellcheck disable=SC2086
    {
        run $chars --settings '{"chars":{"per_char":true}}'
        run $chars --settings '{"chars":{"per_char":true,"limit":40}}'
        run $chars --settings '{"chars":{"limit":32,"reserved":5}}'
        run $chars --settings '{"chars":{"reduce":false}}'
        run $chars --settings '{"chars":{"colors":[0,null,12,null]}}'
        run $chars --settings '{"chars":{"limit":1}}'
    }
fi

cd "$out"
find set* -type f \( -name '*.png' -o -name '*.bin' -o -name '*.prg' -o -name '*.afl' -o -name '*.bml' \
    -o -name '*.fli' -o -name settings \) | sort | xargs sha256sum >sums
# Errors the runs printed (refusals are outputs too).
for d in set*; do grep -v -E 'median_ms|program_ms|peak_rss' "$d/log" | sed "s|^|$d: |" || true; done >errors
wc -l <sums
