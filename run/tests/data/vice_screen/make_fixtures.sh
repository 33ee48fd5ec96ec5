#!/bin/sh
# Makes the VICE screen test's two pictures from ImageMagick's built-ins: the wizard (drawn
# shapes, hard edges, many colours) at the C64 screen's 320 × 200, and a seeded fractal plasma
# (soft noise everywhere) at 160 × 100, which the conversion enlarges; without the chunks that
# would change the files at every run.
#
# usage: run/tests/data/vice_screen/make_fixtures.sh   (writes wizard.png and plasma.png beside it)
set -eu
cd "$(dirname "$0")"
convert wizard: -resize 320x200^ -gravity center -extent 320x200 -depth 8 -strip wizard.png
convert -seed 7 -size 160x100 plasma:fractal -depth 8 -strip plasma.png
