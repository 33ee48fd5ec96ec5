#!/usr/bin/env bash
# The preview window in the real shell on a 1920 x 1200 screen, with the real back end and fresh
# folders: the JPEG of the picture test, dropped and settled; Shift+F3 opens "Vardello preview" at
# 1176 x 888 (multicolour at 3 rows a line), whose picture, sampled at each C64 pixel's centre,
# equals vardello-bench's PNG of that JPEG; a Pencil stroke across the main picture changes the
# preview only in the cells it crossed; Ctrl+Z in the preview window brings the main picture back;
# minimised, F3 in the main window brings it back and docks nothing; Escape closes it, and then F3
# docks the preview.
#   window_preview_test.sh VARDELLO VARDELLO-BENCH   (on a display: see with_display.sh)
set -uo pipefail
exe=$1 bench=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/fresh_home.sh"
source "$here/dropped_picture.sh"

# The multicolour picture at 3 rows a line, with the border: a 384 x 272 screen, 3 columns a hires
# pixel, the picture 32 x 36 into it, 2 hires pixels a picture pixel.
w=160 h=200 x0=30 y0=60 x1=130 y1=140
stage_args=(384 272 3 3 32 36 2)
reference_picture "$bench" || exit 1

open_dropped "$exe" "$work/plasma.jpg" || exit 1
echo "ok   the dropped JPEG opened"
sum0=$(settle "" 1 40 "$work/before.png") || { echo "FAIL the picture kept changing"; exit 1; }

preview_id() { xdotool search --onlyvisible --name '^Vardello preview$' 2>/dev/null | head -1; }
# The preview window's own screenshot, once it stops changing.
preview_shot() { # FILE
  local previous="" sum same=0
  for _ in $(seq 30); do
    import -window "$(preview_id)" "$1" 2>/dev/null
    sum=$(md5sum <"$1")
    if [ "$sum" = "$previous" ]; then same=$((same + 1)); else same=0; fi
    previous=$sum
    [ "$same" -ge 2 ] && return 0
    sleep 1
  done
  return 1
}
main_key() { # KEY
  xdotool windowactivate --sync "$window_id" 2>/dev/null || true
  sleep 0.3
  xdotool key --clearmodifiers "$1"
}

main_key shift+F3
pid_window=""
for _ in $(seq 200); do
  pid_window=$(preview_id)
  [ -n "$pid_window" ] && break
  sleep 0.1
done
[ -n "$pid_window" ] || { echo "FAIL Shift+F3 opened no window titled 'Vardello preview'"; exit 1; }
sleep 3
size=$(xwininfo -name "Vardello preview" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w " x " h}')
echo "the preview window is $size"
[ "$size" = "1176 x 888" ] || { echo "FAIL the preview window isn't 1176 x 888"; exit 1; }
echo "ok   the preview window is 1176 x 888"
preview_shot "$work/preview.png" || { echo "FAIL the preview kept changing"; exit 1; }
/usr/bin/python3 "$here/screen_preview.py" picture "$work/preview.png" "$work/reference/plasma.koala.png" "${stage_args[@]}" || exit 1

# The stroke across the main picture, with the preview aside so that the pointer reaches it.
xdotool windowminimize --sync "$pid_window" 2>/dev/null || xdotool windowminimize "$pid_window"
sleep 1
read -r ax ay < <(/usr/bin/python3 "$here/screen_stroke.py" at "$work/before.png" $w $h $x0 $y0) || exit 1
read -r bx by < <(/usr/bin/python3 "$here/screen_stroke.py" at "$work/before.png" $w $h $x1 $y1) || exit 1
main_key b
drag_across "$ax" "$ay" "$bx" "$by"
sleep 2
# F3 brings the minimised preview back; no docked panel comes.
main_key F3
sleep 2
state=$(xwininfo -id "$pid_window" | awk '/Map State:/ {print $3}')
[ "$state" = IsViewable ] || { echo "FAIL F3 left the minimised preview $state"; exit 1; }
echo "ok   F3 in the main window brought the minimised preview back"
preview_shot "$work/preview_painted.png" || { echo "FAIL the preview kept changing after the stroke"; exit 1; }
/usr/bin/python3 "$here/screen_preview.py" cells "$work/preview.png" "$work/preview_painted.png" $w $h 4 8 $x0 $y0 $x1 $y1 \
  "${stage_args[@]}" || exit 1

# Ctrl+Z pressed in the preview window undoes the stroke in the main one.
xdotool windowactivate --sync "$pid_window" 2>/dev/null || true
sleep 0.5
xdotool key --clearmodifiers ctrl+z
sleep 3
preview_shot "$work/preview_undone.png" || { echo "FAIL the preview kept changing after Ctrl+Z"; exit 1; }
/usr/bin/python3 "$here/screen_preview.py" picture "$work/preview_undone.png" "$work/reference/plasma.koala.png" "${stage_args[@]}" \
  || { echo "FAIL Ctrl+Z in the preview window"; exit 1; }
xdotool windowminimize --sync "$pid_window" 2>/dev/null || xdotool windowminimize "$pid_window"
sleep 1
xdotool mousemove --sync 5 5
# The undo took the stroke's note away, and the preview's screenshot above showed it done.
settle "" 1 30 "$work/undone.png" >/dev/null || { echo "FAIL the screen kept changing after Ctrl+Z"; exit 1; }
/usr/bin/python3 "$here/screen_stroke.py" same "$work/before.png" "$work/undone.png" || { echo "FAIL Ctrl+Z in the preview window"; exit 1; }
echo "ok   Ctrl+Z in the preview window brought the main picture back, and nothing docked"

# Escape in the preview closes it; then F3 docks the preview over the canvas area.
main_key F3
sleep 2
xdotool windowactivate --sync "$pid_window" 2>/dev/null || true
sleep 0.5
xdotool key --clearmodifiers Escape
for _ in $(seq 100); do
  [ -z "$(preview_id)" ] && break
  sleep 0.1
done
[ -z "$(preview_id)" ] || { echo "FAIL Escape left the preview window open"; exit 1; }
echo "ok   Escape closed the preview window"
main_key F3
sleep 3
import -window root "$work/docked.png"
/usr/bin/python3 "$here/screen_preview.py" stage "$work/docked.png" 384 272 || { echo "FAIL F3 docked no preview"; exit 1; }
echo "ok   F3 docked the preview"
