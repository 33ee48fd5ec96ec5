#!/bin/sh
# The source picture of the committed project: ImageMagick's built-in rose, 70 × 46.
set -e
cd "$(dirname "$0")"
convert rose: -strip -define png:exclude-chunks=date,time source.png
