#!/usr/bin/env bash
# The main window's kept geometry across starts: size and maximized state come back, the file is
# JSON; with VARDELLO_NO_WINDOW_STATE (even empty) nothing is read or written; a corrupt file or a
# place on no monitor gives the defaults.
#   window_state_test.sh VARDELLO   (on a display: see with_display.sh)
set -uo pipefail
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/fresh_home.sh"
state=$XDG_CONFIG_HOME/org.vardello.Vardello/.window-state.json
failures=0
passes=0
pass() { echo "ok   $1"; passes=$((passes + 1)); }
fail() { echo "FAIL $1"; failures=$((failures + 1)); }
check() { if [ "$2" = "$3" ]; then pass "$1"; else fail "$1: got '$2', want '$3'"; fi; }
cleanup() {
  if [ -n "${pid:-}" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid"; wait "$pid" 2>/dev/null; fi
  rm -rf "$fresh_home"
}
trap cleanup EXIT

start() { # [env assignments...]: starts the application, sets $pid and $id
  env "$@" "$exe" >>"$fresh_home/out" 2>&1 &
  pid=$!
  id=$(shown_window 'Vardello$' 200)
  [ -n "$id" ] || { fail "a window appears"; cat "$fresh_home/out"; exit 1; }
  sleep 0.5  # the window manager's placing and maximizing settle
}
size() { xwininfo -id "$id" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'; }
maximized() {
  local s; s=$(xprop -id "$id" _NET_WM_STATE)
  [[ "$s" == *_NET_WM_STATE_MAXIMIZED_VERT* && "$s" == *_NET_WM_STATE_MAXIMIZED_HORZ* ]] && echo yes || echo no
}
close() {
  wmctrl -i -c "$id"
  wait "$pid"; local rc=$?
  pid=""
  [ "$rc" -eq 0 ] || fail "closing exits $rc"
}

# A first start at the defaults, resized to 1200 x 800 and closed.
start
check "first start 1440 x 900" "$(size)" "1440x900"
xdotool windowsize "$id" 1200 800
for _ in $(seq 50); do [ "$(size)" = 1200x800 ] && break; sleep 0.1; done
sleep 0.3
close
check "the file is JSON with the size" "$(jq -c '.main | [.width, .height, .maximized]' "$state")" "[1200,800,false]"
check "the place is kept as numbers" "$(jq -r '.main | [.x, .y] | map(type) | join(",")' "$state")" "number,number"

# The next start has that size; maximized and closed, the one after is maximized.
start
check "the next start is 1200 x 800" "$(size)" "1200x800"
wmctrl -i -r "$id" -b add,maximized_vert,maximized_horz
for _ in $(seq 50); do [ "$(maximized)" = yes ] && break; sleep 0.1; done
sleep 0.3
close
check "maximized is kept, with the size to come back to" \
  "$(jq -c '.main | [.width, .height, .maximized]' "$state")" "[1200,800,true]"
start
check "the next start is maximized" "$(maximized)" "yes"
close
check "closed maximized, the size to come back to stays" \
  "$(jq -c '.main | [.width, .height, .maximized]' "$state")" "[1200,800,true]"

# VARDELLO_NO_WINDOW_STATE, empty: defaults, and the file stays as it was.
before=$(stat -c '%Y %s' "$state"; sha256sum <"$state")
sleep 1.1  # an mtime that would differ
start VARDELLO_NO_WINDOW_STATE=
check "VARDELLO_NO_WINDOW_STATE= opens 1440 x 900" "$(size)" "1440x900"
check "unmaximized" "$(maximized)" "no"
xdotool windowsize "$id" 1000 700; sleep 0.5
close
check "the file's bytes and mtime stay" "$(stat -c '%Y %s' "$state"; sha256sum <"$state")" "$before"

# A corrupt file and a place on no monitor give the defaults.
printf '{"main": {"x": 10, "y": 10, "width": 1200, "height": 80' >"$state"
start
check "a corrupt file: 1440 x 900" "$(size)" "1440x900"
check "a corrupt file: unmaximized" "$(maximized)" "no"
close
printf '{"main": {"x": -20000, "y": -20000, "width": 1200, "height": 800, "maximized": true}}' >"$state"
start
check "a place on no monitor: 1440 x 900" "$(size)" "1440x900"
check "a place on no monitor: unmaximized" "$(maximized)" "no"
close
echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
