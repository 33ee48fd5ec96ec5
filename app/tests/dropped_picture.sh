# Sourced by the real-window tests that open a dropped picture (after fresh_home.sh): the window
# with a JPEG dropped on it, and waiting for the screen to settle. The application (pid) ends with
# the test, and the fresh folders go; the test's files go in $work.

cleanup() {
  if [ -n "${pid:-}" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid"; wait "$pid" 2>/dev/null; fi
  rm -rf "$fresh_home"
}
trap cleanup EXIT
work=$fresh_home/files
mkdir -p "$work"

# Starts the application, drops the picture on its untitled window and waits for the window to
# take the picture's name; sets window_id to that window.
open_dropped() { # VARDELLO PICTURE
  local exe=$1 picture=$2 id="" shown="" name attempt
  name=$(basename "$picture")
  VARDELLO_NO_WINDOW_STATE=1 GTK_USE_PORTAL=0 "$exe" >"$fresh_home/out" 2>&1 &
  pid=$!
  id=$(shown_window '^Untitled .* Vardello$' 300)
  [ -n "$id" ] || { echo "FAIL no window titled 'Untitled — Vardello'"; cat "$fresh_home/out"; return 1; }
  # The window shows before its page has loaded on a busy machine, and a drop on a page that isn't
  # listening yet is lost: the drag is made again (up to three times) until the picture opens.
  for attempt in 1 2 3; do
    sleep 0.5
    if ! "$here/drag_drop.sh" 'Untitled .* Vardello' "file://$picture"; then
      # No untitled window left to drop on: the last drop may have opened the picture just now.
      [ "$attempt" -gt 1 ] || { echo "FAIL the drag"; return 1; }
    fi
    shown=$(shown_window "^${name//./\\.}" 200)
    [ -n "$shown" ] && break
  done
  [ -n "$shown" ] || { echo "FAIL the dropped picture didn't open"; cat "$fresh_home/out"; return 1; }
  window_id=$shown
  # A picture that wants framing opens with the Frame tool in hand, whose marks surround the
  # picture: the tests look at the picture with the Pencil in hand.
  sleep 0.5
  xdotool windowactivate --sync "$window_id" 2>/dev/null || true
  xdotool key --clearmodifiers b
}

# The tools' picture: white, 320 x 200, with a black rectangle over picture pixels 80-239 across
# and 40-159 down, dropped on the window; once it settles its screen is $work/before.png and its
# sum sum0.
open_area() { # VARDELLO
  convert -size 320x200 xc:white -fill black -draw 'rectangle 80,40 239,159' "$work/area.png"
  open_dropped "$1" "$work/area.png" || return 1
  echo "ok   the dropped picture opened"
  sum0=$(settle "" 1 40 "$work/before.png") || { echo "FAIL the picture kept changing"; return 1; }
}

# Waits until the screen differs from BEFORE (when not empty) and then stays alike for three looks
# PAUSE seconds apart; the last look is kept in FILE when one is named. Prints the screen's sum.
settle() { # BEFORE PAUSE TRIES [FILE]
  local before=$1 pause=$2 tries=$3 file=${4:-} previous="" same=0 sum
  for _ in $(seq "$tries"); do
    if [ -n "$file" ]; then import -window root "$file"; sum=$(md5sum <"$file"); else sum=$(import -window root png:- | md5sum); fi
    if [ -n "$before" ] && [ "$sum" = "$before" ]; then sleep "$pause"; continue; fi
    before=""
    if [ "$sum" = "$previous" ]; then same=$((same + 1)); else same=0; fi
    previous=$sum
    [ "$same" -ge 2 ] && { echo "$sum"; return 0; }
    sleep "$pause"
  done
  return 1
}

# A Pencil-like drag on the screen: pressed at the first point, 20 steps to the second, released,
# and the pointer off the picture so no brush outline stays.
drag_across() { # AX AY BX BY
  local ax=$1 ay=$2 bx=$3 by=$4 i x y last="$1 $2"
  xdotool mousemove --sync "$ax" "$ay"
  sleep 0.5
  xdotool mousedown 1
  for i in $(seq 1 20); do
    x=$((ax + (bx - ax) * i / 20)) y=$((ay + (by - ay) * i / 20))
    # --sync waits for the pointer to move: a point it is already at would wait for ever.
    [ "$x $y" = "$last" ] && continue
    last="$x $y"
    xdotool mousemove --sync "$x" "$y"
    sleep 0.03
  done
  xdotool mouseup 1
  xdotool mousemove --sync 5 5
}

# The JPEG of the picture tests and vardello-bench's PNG of it as multicolour bitmap at quality
# best, in $work/plasma.jpg and $work/reference/plasma.koala.png.
reference_picture() { # VARDELLO-BENCH
  convert -seed 3 -size 96x64 plasma: -quality 92 "$work/plasma.jpg"
  mkdir -p "$work/reference"
  "$1" --mode koala --quality best --out "$work/reference" "$work/plasma.jpg" >"$fresh_home/bench.out" 2>&1
  [ -f "$work/reference/plasma.koala.png" ] || { echo "FAIL vardello-bench wrote no PNG"; cat "$fresh_home/bench.out"; return 1; }
}

# The History panel's last line as tesseract reads it off the screen: the side column (the
# window's right 320 px, above the 26 px status bar) scrolled to its end, the line enlarged, grey,
# negated and thresholded (so a highlighted row reads as well as the others). SCREEN a screenshot
# of the window at $w × $h, ROW a row of it inside the picture.
history_last_line() { # SCREEN ROW
  local ex ey right bottom side_x
  read -r ex ey < <(/usr/bin/python3 "$here/screen_stroke.py" at "$1" $w $h $((w - 1)) "$2") || return 1
  read -r right bottom < <(/usr/bin/python3 "$here/screen_stroke.py" corner "$1" $((ex + 20)) "$ey") || return 1
  side_x=$((right + 1 - 320)) bottom=$((bottom + 1 - 26))
  xdotool mousemove --sync $((side_x + 160)) $((bottom - 100))
  xdotool click --repeat 40 --delay 20 5
  xdotool mousemove --sync 5 5
  sleep 1
  import -window root "$work/side.png"
  convert "$work/side.png" -crop "300x34+$((side_x + 10))+$((bottom - 40))" +repage -scale 400% \
    -colorspace Gray -negate -threshold 50% "$work/history.png"
  tesseract "$work/history.png" - --psm 6 2>/dev/null | sed '/^[[:space:]]*$/d' | tail -1
}

# Exit status 0 when tesseract reads WORD on the History panel's last line (history_last_line).
history_names() { # SCREEN ROW WORD
  local last
  last=$(history_last_line "$1" "$2") || return 1
  echo "the History panel's last line reads: $last"
  grep -q "$3" <<<"$last" || { echo "FAIL no $3 on the History panel's last line"; return 1; }
  echo "ok   the History panel's last step is $3"
}

# Presses KEY on a still screen and waits for the screen to change and settle again, kept in FILE.
# For the undo and redo keys, which take the note of the step before away at once: no wait for it.
key_settles() { # KEY FILE
  local sum
  sum=$(settle "" 0.5 30) || { echo "FAIL the screen kept changing before $1"; return 1; }
  xdotool key --clearmodifiers "$1"
  settle "$sum" 1 40 "$2" >/dev/null || { echo "FAIL the screen didn't change and settle after $1"; return 1; }
}

# Ctrl+Z; the screen settles with BEFORE's picture area.
undo_gives_back() { # BEFORE
  key_settles ctrl+z "$work/undone.png" || return 1
  /usr/bin/python3 "$here/screen_stroke.py" same "$1" "$work/undone.png" || { echo "FAIL Ctrl+Z"; return 1; }
  echo "ok   Ctrl+Z gave back the screen of before"
}
