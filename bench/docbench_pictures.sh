#!/bin/sh
# Makes the pictures of vardello-docbench's replace and alternate scenarios with ImageMagick:
# COUNT distinct 4000 x 3000 PNGs (a gradient of its own colours and its number) in DIR.
#   bench/docbench_pictures.sh DIR [COUNT]   (COUNT defaults to 30)
set -eu
dir=${1:?usage: docbench_pictures.sh DIR [COUNT]}
count=${2:-30}
mkdir -p "$dir"
seq 1 "$count" | xargs -P 3 -I N sh -c '
  n=N
  convert -size 4000x3000 "gradient:rgb($((n * 8 % 256)),$((255 - n * 5 % 256)),40)-rgb(0,$((n * 3 % 256)),255)" \
    -fill white -pointsize 400 -annotate +300+1500 "$n" -depth 8 "$0/picture-$(printf %02d "$n").png"
' "$dir"
