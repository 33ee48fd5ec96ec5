#!/usr/bin/env bash
# The application window as a user's desktop sees it: title, size, minimum size, class, icon, the
# page drawn; closing it ends the process with 0; without a display it says why and exits 1.
#   window_start_test.sh VARDELLO   (on a display: see with_display.sh)
set -uo pipefail
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/fresh_home.sh"
failures=0
passes=0
pass() { echo "ok   $1"; passes=$((passes + 1)); }
fail() { echo "FAIL $1"; failures=$((failures + 1)); }
cleanup() {
  if [ -n "${pid:-}" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid"; wait "$pid" 2>/dev/null; fi
  rm -rf "$fresh_home"
}
trap cleanup EXIT

# Without a display: the message and 1.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$exe" 2>&1 >/dev/null); rc=$?
if [ "$rc" -eq 1 ] && [[ "$out" == "error while running Vardello: "* ]]; then pass "no display: '$out', exit 1"
else fail "no display: exit $rc, '$out'"; fi

"$exe" >"$fresh_home/out" 2>&1 &
pid=$!
# "Vardello" until the page has its document, then the document's name before it.
id=$(shown_window 'Vardello$' 200)
if [ -z "$id" ]; then
  fail "a window named Vardello appears"; cat "$fresh_home/out"; exit 1
fi

geometry=$(xwininfo -id "$id")
width=$(awk '/Width:/ {print $2}' <<<"$geometry"); height=$(awk '/Height:/ {print $2}' <<<"$geometry")
[ "$width" = 1440 ] && [ "$height" = 900 ] && pass "1440 x 900" || fail "size ${width} x ${height}"
hints=$(xprop -id "$id" WM_NORMAL_HINTS)
grep -q "program specified minimum size: 960 by 600" <<<"$hints" && pass "minimum 960 x 600" || fail "hints: $hints"
class=$(xprop -id "$id" WM_CLASS)
[ "$class" = 'WM_CLASS(STRING) = "org.vardello.Vardello", "org.vardello.Vardello"' ] && pass "$class" || fail "$class"
name=$(xprop -id "$id" _NET_WM_NAME)
case "$name" in
  '_NET_WM_NAME(UTF8_STRING) = "Vardello"' | '_NET_WM_NAME(UTF8_STRING) = "Untitled — Vardello"') pass "title" ;;
  *) fail "$name" ;;
esac
xprop -id "$id" _NET_WM_ICON | head -1 | grep -q "Icon (32 x 32)" && pass "32 x 32 icon" || fail "icon"

# The page is drawn and started: the picture area's colour near its top left corner (beside the
# picture and the welcome card), the status bar's at the bottom (the start-up page has neither),
# and text in the page's colours (name and version).
drawn=0
for _ in $(seq 100); do
  import -window "$id" "$fresh_home/shot.png" 2>/dev/null
  background=$(convert "$fresh_home/shot.png" -format '%[pixel:p{60,80}] %[pixel:p{4,896}]' info:)
  text=$(convert "$fresh_home/shot.png" -fuzz 8% -fill white -opaque '#ff6b6b' -opaque '#e4e4ea' -opaque '#7c8cff' \
           -fill black +opaque white -format '%[fx:int(mean*w*h+0.5)]' info:)
  if [ "$background" = "srgb(14,14,16) srgb(28,28,33)" ] && [ "$text" -gt 100 ]; then drawn=1; break; fi
  sleep 0.1
done
[ "$drawn" = 1 ] && pass "the page is drawn and started" || fail "page not drawn: colours $background, $text text pixels"
[ -n "${VARDELLO_SCREENSHOT:-}" ] && cp "$fresh_home/shot.png" "$VARDELLO_SCREENSHOT"

wmctrl -c Vardello
wait "$pid"; rc=$?
pid=""
[ "$rc" -eq 0 ] && pass "closing the window exits 0" || fail "closing the window exits $rc"

[ -d "$XDG_DATA_HOME/org.vardello.Vardello" ] && pass "web data under the application's own folder" \
  || fail "no $XDG_DATA_HOME/org.vardello.Vardello"
echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
