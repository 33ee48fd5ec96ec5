#!/usr/bin/env bash
# Drags the given addresses from a small GTK drag source onto the middle of the window named
# TITLE, with the pointer moved by xdotool, and lets go.
#   drag_drop.sh TITLE URI...
set -euo pipefail
title=$1; shift
here=$(cd "$(dirname "$0")" && pwd)
/usr/bin/python3 "$here/drag_source.py" "$@" &
source_pid=$!
trap 'kill "$source_pid" 2>/dev/null || true; wait "$source_pid" 2>/dev/null || true' EXIT
source_id=$(xdotool search --sync --onlyvisible --name '^drag source$' | head -1)
target_id=$(xdotool search --onlyvisible --name "^$title\$" | head -1)
middle() { # WINDOW → "X Y" of its middle, in screen coordinates
  eval "$(xdotool getwindowgeometry --shell "$1")"
  echo "$((X + WIDTH / 2)) $((Y + HEIGHT / 2))"
}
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
xdotool mouseup 1
sleep 0.5
