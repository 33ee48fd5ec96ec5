#!/usr/bin/env bash
# The charset logo conversion on three photographs and a logo drawn on a transparent canvas, in
# both charset sizes: writes each result's PNG, data and .prg into OUT and prints the times, the
# shape each picture was read by and the peak memory. Then the timing runs for a 512 × 512 photo
# and a 4000 × 3000 source with one thread and with all.
#   bench/ecm_logo.sh BUILD_DIR OUT_DIR
set -euo pipefail
build="${1:?usage: bench/ecm_logo.sh BUILD_DIR OUT_DIR}"
out="${2:?usage: bench/ecm_logo.sh BUILD_DIR OUT_DIR}"
bench="$build/bench/vardello-bench"
hopper=/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg
mkdir -p "$out/pictures"
pics="$out/pictures"

convert "$hopper" -gravity center -crop 512x512+0+0 +repage "$pics/hopper512.png"
convert rose: -resize 700x460! "$pics/rose.png"
convert "$hopper" -resize 4000x3000! -quality 92 "$pics/hopper4000.jpg"
# Text on a transparent canvas: the letters opaque, everything else alpha 0.
convert -size 640x200 xc:none -font DejaVu-Sans-Bold -pointsize 120 -fill '#3060c0' -stroke '#102040' \
  -strokewidth 4 -annotate +24+150 'LOGO' "$pics/logo.png"

for mode in ecm charset; do
  dir="$out/$mode"
  mkdir -p "$dir"
  "$bench" --mode ecm --out "$dir" --repeat 3 --settings "{\"format\": \"ecm\", \"w\": 320, \"h\": 64, \"ecm\": {\"mode\": \"$mode\"}}" \
    "$pics/hopper512.png" "$pics/rose.png" "$pics/hopper4000.jpg" "$pics/logo.png"
done

for threads in 1 all; do
  echo "threads=$threads"
  limit=()
  if [ "$threads" != all ]; then limit=(--threads "$threads"); fi
  "$bench" --mode ecm --repeat 15 "${limit[@]}" "$pics/hopper512.png"
  "$bench" --mode ecm --repeat 15 "${limit[@]}" "$pics/hopper4000.jpg"
done
