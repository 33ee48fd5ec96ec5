#!/usr/bin/env bash
# Runs a command on a fresh Xvfb display with openbox as the window manager.
#
# The X server picks its own free display number and tells it through -displayfd, so any number
# of these may start at once (xvfb-run -a guesses a free number first, and two runs starting
# together can guess the same one). Clients authenticate with a cookie of this run's own.
set -euo pipefail

work="$(mktemp -d "${TMPDIR:-/tmp}/vardello-display.XXXXXX")"
server_pid=""
openbox_pid=""
cleanup() {
  if [ -n "$openbox_pid" ]; then kill "$openbox_pid" 2>/dev/null || true; wait "$openbox_pid" 2>/dev/null || true; fi
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

cookie="$(xxd -l 16 -p /dev/urandom)"
# The server takes every cookie of its file whatever display it names; the clients' file names
# the display the server picked, once it is known.
: >"$work/server-auth"
: >"$work/Xauthority"
XAUTHORITY="$work/server-auth" xauth -q add :0 . "$cookie"
export XAUTHORITY="$work/Xauthority"
Xvfb -displayfd 3 -auth "$work/server-auth" -screen 0 1920x1200x24 -nolisten tcp 3>"$work/display" \
  >"$work/server.log" 2>&1 &
server_pid=$!

number=""
for _ in $(seq 1200); do
  if grep -q . "$work/display" 2>/dev/null && [ "$(tail -c 1 "$work/display" | xxd -p)" = "0a" ]; then
    number="$(tr -d '\n' <"$work/display")"
    break
  fi
  if ! kill -0 "$server_pid" 2>/dev/null; then break; fi
  sleep 0.05
done
if [ -z "$number" ]; then
  echo "FAIL Xvfb didn't start within a minute:" >&2
  cat "$work/server.log" >&2 || true
  exit 1
fi
export DISPLAY=":$number"
xauth -q add "$DISPLAY" . "$cookie"

# On a loaded machine openbox takes seconds to start; without it wmctrl can't find or close a
# window and the test waits for nothing. Up to a minute an attempt, then the test is refused with
# the reason. An openbox that exits at start (seen under load) is started again, up to three times,
# after its stderr and exit status are shown.
wm_ready=""
for attempt in 1 2 3; do
  openbox --sm-disable >/dev/null 2>"$work/openbox.log" &
  openbox_pid=$!
  for _ in $(seq 1200); do
    if ! kill -0 "$openbox_pid" 2>/dev/null; then break; fi
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then wm_ready=1; break; fi
    sleep 0.05
  done
  # The root keeps the check property of an openbox that exited just after setting it.
  if [ -n "$wm_ready" ] && kill -0 "$openbox_pid" 2>/dev/null; then break; fi
  wm_ready=""
  if kill -0 "$openbox_pid" 2>/dev/null; then
    echo "FAIL openbox didn't start on the display within a minute; its stderr:" >&2
    cat "$work/openbox.log" >&2 || true
    exit 1
  fi
  openbox_status=0
  wait "$openbox_pid" || openbox_status=$?
  openbox_pid=""
  echo "openbox exited at start (attempt $attempt, exit status $openbox_status); its stderr:" >&2
  cat "$work/openbox.log" >&2 || true
done
if [ -z "$wm_ready" ]; then
  echo "FAIL openbox exited at start three times" >&2
  exit 1
fi

# VARDELLO_DISPLAY_LIMIT (seconds, set by CTest a little under the test's own limit): a command
# still running then is stopped here, after the processes it left are listed, so a hang says where
# it hangs instead of being killed silently at the limit.
limit="${VARDELLO_DISPLAY_LIMIT:-}"
if [ -z "$limit" ]; then
  "$@"
  exit
fi
descendants() { # PID → every process below it, parents first
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    echo "$child"
    descendants "$child"
  done
}
"$@" &
command_pid=$!
deadline=$((SECONDS + limit))
while kill -0 "$command_pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do sleep 1; done
if kill -0 "$command_pid" 2>/dev/null; then
  echo "FAIL still running after $limit s; its processes:" >&2
  mapfile -t left < <(echo "$command_pid"; descendants "$command_pid")
  ps -o pid,ppid,etimes,stat,wchan:20,args -p "$(IFS=,; echo "${left[*]}")" >&2 || true
  kill "${left[@]}" 2>/dev/null || true
  sleep 2
  kill -9 "${left[@]}" 2>/dev/null || true
  exit 1
fi
status=0
wait "$command_pid" || status=$?
exit "$status"
