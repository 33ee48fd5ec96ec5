#!/usr/bin/env bash
# Exporting from the real window by the keyboard alone, with the real back end and fresh folders: a
# JPEG made by ImageMagick, dropped on the window, is refined on its own; then, keys by xdotool,
# Ctrl+E opens Export with "Koala Painter" chosen, Shift+Tab wraps the focus ring round to
# "Export…", Enter opens the native save dialog titled "Export", and a typed path with Enter writes
# a file equal to the Koala Painter file of `vardello-bench --mode koala --quality best --out` for
# that JPEG. Skipped (77) while the command layer doesn't answer the commands it needs.
#   window_export_test.sh VARDELLO VARDELLO-DEVSERVER VARDELLO-BENCH   (on a display: see with_display.sh)
set -uo pipefail
exe=$1 devserver=$2 bench=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/fresh_home.sh"
cleanup() {
  for p in "${pid:-}" "${dev_pid:-}"; do
    if [ -n "$p" ] && kill -0 "$p" 2>/dev/null; then kill "$p"; wait "$p" 2>/dev/null; fi
  done
  rm -rf "$fresh_home"
}
trap cleanup EXIT
work=$fresh_home/files
mkdir -p "$work"

"$devserver" --port 0 >"$fresh_home/dev.out" 2>&1 &
dev_pid=$!
for _ in $(seq 100); do [ -s "$fresh_home/dev.out" ] && break; sleep 0.05; done
origin=$(head -1 "$fresh_home/dev.out" | sed -E 's#^(http://127\.0\.0\.1:[0-9]+)/.*#\1#')
missing=()
for command in init state render refine open_file export_targets export; do
  answer=$(curl -s -X POST -H "x-cmd: $command" -H 'x-args: %7B%7D' "$origin/call" | tail -c +5 | tr -d '\0')
  if grep -Eq "isn't built yet|\"unknown command" <<<"$answer"; then missing+=("$command"); fi
done
kill "$dev_pid"; wait "$dev_pid" 2>/dev/null; dev_pid=""
if [ "${#missing[@]}" -gt 0 ]; then
  echo "SKIP: the back end doesn't answer ${missing[*]} yet"
  exit 77
fi

convert -seed 5 -size 96x64 plasma: -quality 92 "$work/plasma.jpg"
mkdir -p "$work/reference"
"$bench" --mode koala --quality best --repeat 1 --out "$work/reference" "$work/plasma.jpg" >"$fresh_home/bench.out" 2>&1
reference=$work/reference/plasma.koala.koa
[ -f "$reference" ] || { echo "FAIL vardello-bench wrote no Koala Painter file"; cat "$fresh_home/bench.out"; exit 1; }

VARDELLO_NO_WINDOW_STATE=1 GTK_USE_PORTAL=0 "$exe" >"$fresh_home/out" 2>&1 &
pid=$!
id=""
for _ in $(seq 300); do
  id=$(xdotool search --onlyvisible --name '^Untitled .* Vardello$' 2>/dev/null | head -1)
  [ -n "$id" ] && break
  sleep 0.1
done
[ -n "$id" ] || { echo "FAIL no window titled 'Untitled — Vardello'"; cat "$fresh_home/out"; exit 1; }
sleep 0.5
"$here/drag_drop.sh" 'Untitled .* Vardello' "file://$work/plasma.jpg" || { echo "FAIL the drag"; exit 1; }
shown=""
for _ in $(seq 200); do
  shown=$(xdotool search --onlyvisible --name '^plasma\.jpg' 2>/dev/null | head -1)
  [ -n "$shown" ] && break
  sleep 0.1
done
[ -n "$shown" ] || { echo "FAIL the dropped picture didn't open"; cat "$fresh_home/out"; exit 1; }
echo "ok   the dropped JPEG opened"

screen() { import -window root png:- | md5sum; }
# Waits until the screen differs from $1 (when given) and then stays alike for three looks PAUSE
# seconds apart; prints the screen's sum.
settle() { # SUM-BEFORE PAUSE TRIES
  local before=$1 pause=$2 previous="" same=0 sum
  for _ in $(seq "$3"); do
    sum=$(screen)
    if [ -n "$before" ] && [ "$sum" = "$before" ]; then sleep "$pause"; continue; fi
    before=""
    if [ "$sum" = "$previous" ]; then same=$((same + 1)); else same=0; fi
    previous=$sum
    [ "$same" -ge 2 ] && { echo "$sum"; return 0; }
    sleep "$pause"
  done
  return 1
}

# The automatic refine has come and gone: three screenshots a second apart alike.
still=$(settle "" 1 30) || { echo "FAIL the picture kept changing"; exit 1; }

xdotool windowactivate --sync "$shown" 2>/dev/null || true
sleep 0.3
xdotool key --clearmodifiers ctrl+e
# The dialog is drawn, with its list of targets.
settle "$still" 0.3 60 >/dev/null || { echo "FAIL Ctrl+E changed nothing on the screen"; exit 1; }
xdotool key --clearmodifiers shift+Tab
sleep 0.3
xdotool key --clearmodifiers Return
chooser=""
for _ in $(seq 100); do
  chooser=$(xdotool search --onlyvisible --name '^Export$' 2>/dev/null | head -1)
  [ -n "$chooser" ] && break
  sleep 0.1
done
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
if cmp -s "$target" "$reference"; then
  echo "ok   the written file equals vardello-bench's Koala Painter file ($(stat -c %s "$target") bytes)"
else
  echo "FAIL the written file differs from vardello-bench's Koala Painter file"
  cmp "$target" "$reference" | head -3
  exit 1
fi
