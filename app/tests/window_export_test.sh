#!/usr/bin/env bash
# Exporting from the real window by the keyboard alone, with the real back end and fresh folders: a
# JPEG made by ImageMagick, dropped on the window, is refined on its own; then, keys by xdotool,
# Ctrl+E opens Export with "Koala Painter" chosen, Shift+Tab wraps the focus ring round to
# "Export…", Enter opens the native save dialog titled "Export", and a typed path with Enter writes
# a file equal to the Koala Painter file of `vardello-bench --mode koala --quality best --out` for
# that JPEG; the status bar then says "Exported …" at 1 s and no more at 6 s (tesseract).
#   window_export_test.sh VARDELLO VARDELLO-BENCH   (on a display: see with_display.sh)
set -uo pipefail
exe=$1 bench=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/fresh_home.sh"
source "$here/dropped_picture.sh"

convert -seed 5 -size 96x64 plasma: -quality 92 "$work/plasma.jpg"
mkdir -p "$work/reference"
"$bench" --mode koala --quality best --repeat 1 --out "$work/reference" "$work/plasma.jpg" >"$fresh_home/bench.out" 2>&1
reference=$work/reference/plasma.koala.koa
[ -f "$reference" ] || { echo "FAIL vardello-bench wrote no Koala Painter file"; cat "$fresh_home/bench.out"; exit 1; }

open_dropped "$exe" "$work/plasma.jpg" || exit 1
echo "ok   the dropped JPEG opened"

# The automatic refine has come and gone: three screenshots a second apart alike.
still=$(settle "" 1 30) || { echo "FAIL the picture kept changing"; exit 1; }

xdotool windowactivate --sync "$window_id" 2>/dev/null || true
sleep 0.3
xdotool key --clearmodifiers ctrl+e
# The dialog is drawn, with its list of targets.
settle "$still" 0.3 60 >/dev/null || { echo "FAIL Ctrl+E changed nothing on the screen"; exit 1; }
xdotool key --clearmodifiers shift+Tab
sleep 0.3
xdotool key --clearmodifiers Return
chooser=""
chooser=$(shown_window '^Export$' 100)
[ -n "$chooser" ] || { echo "FAIL no save dialog titled 'Export' after Ctrl+E, Shift+Tab, Enter"; cat "$fresh_home/out"; exit 1; }
echo "ok   Ctrl+E, Shift+Tab and Enter open the save dialog titled Export"

target=$work/exported/picture.koa
mkdir -p "$work/exported"
xdotool windowactivate --sync "$chooser" 2>/dev/null || true
sleep 0.3
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 30 "$target"
sleep 0.3
xdotool key --clearmodifiers Return
for _ in $(seq 100); do [ -s "$target" ] && break; sleep 0.1; done
[ -s "$target" ] || { echo "FAIL nothing was written at the typed path"; cat "$fresh_home/out"; exit 1; }
written=$(date +%s.%N)

# The status bar says "Exported …" for 5 s: read by tesseract off the window's last 26 rows at
# 1 s, and gone at 6 s.
status_text() { # FILE
  local X Y W H
  read -r X Y W H < <(xwininfo -id "$window_id" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /Width:/ {w=$NF} /Height:/ {h=$NF} END {print x, y, w, h}')
  convert "$1" -crop "${W}x26+${X}+$((Y + H - 26))" +repage -negate -resize 300% -colorspace Gray "$1.bar.png"
  OMP_THREAD_LIMIT=1 tesseract "$1.bar.png" - --psm 7 2>/dev/null | tr '\n' ' '
}
at() { # SECONDS FILE: the screen that many seconds after the file was written
  sleep "$(/usr/bin/python3 -c "print(max(0.0, $written + $1 - $(date +%s.%N)))")"
  import -window root "$2"
}
at 1 "$work/status-1s.png"
at 6 "$work/status-6s.png"
first=$(status_text "$work/status-1s.png")
later=$(status_text "$work/status-6s.png")
grep -q "Exported" <<<"$first" || { echo "FAIL the status bar doesn't say Exported at 1 s: $first"; exit 1; }
if grep -q "Exported" <<<"$later"; then echo "FAIL the status bar still says Exported at 6 s: $later"; exit 1; fi
echo "ok   the status bar says \"$first\" at 1 s and no more at 6 s"

if cmp -s "$target" "$reference"; then
  echo "ok   the written file equals vardello-bench's Koala Painter file ($(stat -c %s "$target") bytes)"
else
  echo "FAIL the written file differs from vardello-bench's Koala Painter file"
  cmp "$target" "$reference" | head -3
  exit 1
fi
