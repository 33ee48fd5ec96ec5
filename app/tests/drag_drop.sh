#!/usr/bin/env bash
# Drags the given addresses from a small GTK drag source onto the middle of the window named
# TITLE, with the pointer moved by xdotool, and lets go; with --away the pointer goes back to the
# source before it lets go.
#   drag_drop.sh [--away] TITLE URI...
set -euo pipefail
away=0
if [ "$1" = --away ]; then away=1; shift; fi
title=$1; shift
here=$(cd "$(dirname "$0")" && pwd)
/usr/bin/python3 "$here/drag_source.py" "$@" &
source_pid=$!
trap 'kill "$source_pid" 2>/dev/null || true; wait "$source_pid" 2>/dev/null || true' EXIT
source_id=""
for _ in $(seq 100); do
  source_id=$(xdotool search --onlyvisible --name '^drag source$' 2>/dev/null | head -1 || true)
  [ -n "$source_id" ] && break
  sleep 0.1
done
[ -n "$source_id" ] || { echo "no drag source window" >&2; exit 1; }
middle() { # WINDOW → "X Y" of its middle, in screen coordinates
  eval "$(xdotool getwindowgeometry --shell "$1")"
  echo "$((X + WIDTH / 2)) $((Y + HEIGHT / 2))"
}
# The largest visible window of that name (the toolkit may have small helper windows named alike).
target_id="" best=0
for w in $(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null || true); do
  eval "$(xdotool getwindowgeometry --shell "$w")"
  if [ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((WIDTH * HEIGHT)) -gt "$best" ]; then best=$((WIDTH * HEIGHT)); target_id=$w; fi
done
[ -n "$target_id" ] || { echo "no window named $title" >&2; exit 1; }
read -r sx sy < <(middle "$source_id")
read -r tx ty < <(middle "$target_id")
sleep 0.3
xdotool mousemove "$sx" "$sy"; sleep 0.2
xdotool mousedown 1; sleep 0.2
# In steps: the toolkit starts the drag after a few pixels and follows the pointer.
for i in $(seq 1 12); do
  xdotool mousemove $((sx + (tx - sx) * i / 12)) $((sy + (ty - sy) * i / 12))
  sleep 0.08
done
xdotool mousemove $((tx + 5)) $((ty + 5)); sleep 0.2
xdotool mousemove "$tx" "$ty"; sleep 0.3
if [ "$away" = 1 ]; then
  for i in $(seq 1 6); do
    xdotool mousemove $((tx + (sx - tx) * i / 6)) $((ty + (sy - ty) * i / 6))
    sleep 0.08
  done
  sleep 0.3
fi
xdotool mouseup 1
sleep 0.5
