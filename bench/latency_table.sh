#!/bin/sh
# A fresh process's first conversion against the warm ones: koala, hires and hires16 on three
# photographs at 512 × 512 and 1024 × 768, one thread and all, each figure from processes of its own:
#
#   bench/latency_table.sh BUILD_DIR [REPEAT]    (REPEAT, the conversions a process, defaults to 9)
#
# first_ms is the process's first conversion, warm_ms the median of the ones after it, process_ms
# the whole of a process converting once (start, decoding, the conversion and its error figure), all in
# milliseconds. Extra vardello-bench options go in LATENCY_ARGS ("--quality best --dither bayer4"),
# other modes in LATENCY_MODES. Pictures: grace_hopper.jpg from Debian's python-matplotlib-data
# (left out when missing) and ImageMagick's rose: and wizard: enlarged.
set -eu
usage="usage: latency_table.sh BUILD_DIR [REPEAT]"
build=${1:?$usage}
repeat=${2:-9}
bench="$build/bench/vardello-bench"
[ -x "$bench" ] || { echo "no $bench" >&2; exit 1; }
modes=${LATENCY_MODES:-koala hires hires16}
args=${LATENCY_ARGS:-}
pics=$(mktemp -d)
trap 'rm -rf "$pics"' EXIT
hopper=/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg
for size in 512x512 1024x768; do
    if [ -f "$hopper" ]; then convert "$hopper" -resize "$size!" "$pics/hopper-$size.png"; fi
    convert rose: -resize "$size!" "$pics/rose-$size.png"
    convert wizard: -resize "$size!" "$pics/wizard-$size.png"
done

now_ms() { echo $(($(date +%s%N) / 1000000)); }
# The value of KEY=... on vardello-bench's first line for the mode.
field() { awk -v key="$1" '/median_ms=/ { for (i = 1; i <= NF; i++) if (index($i, key "=") == 1) { print substr($i, length(key) + 2); exit } }'; }

printf '%-10s %-9s %-8s %-7s %9s %9s %11s\n' picture size mode threads first_ms warm_ms process_ms
for size in 512x512 1024x768; do
  for name in hopper rose wizard; do
    pic="$pics/$name-$size.png"
    [ -f "$pic" ] || continue
    for mode in $modes; do
        for threads in 1 all; do
            thread_args=""
            [ "$threads" = all ] || thread_args="--threads $threads"
            # shellcheck disable=SC2086
            line=$("$bench" --mode "$mode" --repeat "$repeat" $thread_args $args "$pic")
            first=$(echo "$line" | field first_ms)
            warm=$(echo "$line" | field warm_median_ms)
            start=$(now_ms)
            # shellcheck disable=SC2086
            "$bench" --mode "$mode" --repeat 1 $thread_args $args "$pic" >/dev/null
            process=$(($(now_ms) - start))
            printf '%-10s %-9s %-8s %-7s %9s %9s %11s\n' "$name" "$size" "$mode" "$threads" \
                "$first" "${warm:--}" "$process"
        done
    done
  done
done
