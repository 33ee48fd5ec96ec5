#!/usr/bin/env bash
# Runs a command on a fresh Xvfb display (xvfb-run -a) with openbox as the window manager.
set -euo pipefail
if [ -z "${VARDELLO_IN_XVFB:-}" ]; then
  exec env VARDELLO_IN_XVFB=1 xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp" bash "$0" "$@"
fi
openbox --sm-disable >/dev/null 2>&1 &
openbox_pid=$!
trap 'kill "$openbox_pid" 2>/dev/null || true; wait "$openbox_pid" 2>/dev/null || true' EXIT
# On a loaded machine openbox takes seconds to start; without it wmctrl can't find or close a
# window and the test waits for nothing. Up to a minute, then the test is refused with the reason.
wm_ready=""
for _ in $(seq 1200); do
  if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then wm_ready=1; break; fi
  sleep 0.05
done
if [ -z "$wm_ready" ]; then
  echo "FAIL openbox didn't start on the display within a minute" >&2
  exit 1
fi
"$@"
