#!/usr/bin/env bash
# Run ▸ In VICE from the real window, with the real back end, fresh folders and a private TMPDIR:
# VARDELLO_VICE names a folder whose bin holds the runner tests' fake VICE as x64sc; a JPEG made by
# ImageMagick is dropped on the window and refined; F5 starts the fake, whose record has "-model"
# "pal" and "-autostart" with a program equal to the .prg of `vardello-bench --mode koala --quality
# best --out` for that JPEG. The picture on the screen is unchanged (screen_picture.py before and
# after) and the status bar changed. The fake is ended by its pid. Skipped (77) when something
# listens on 127.0.0.1:6564 (VICE's monitor port: the run would go to it).
#   window_run_vice_test.sh VARDELLO VARDELLO-BENCH FAKE-VICE   (on a display)
set -uo pipefail
exe=$1 bench=$2 fake_vice=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/fresh_home.sh"
source "$here/dropped_picture.sh"

fake_pid=""
end_fake() {
  if [ -n "$fake_pid" ] && kill -0 "$fake_pid" 2>/dev/null; then kill "$fake_pid"; fi
  cleanup
}
trap end_fake EXIT

if (exec 3<>/dev/tcp/127.0.0.1/6564) 2>/dev/null; then
  echo "SKIP: something listens on 127.0.0.1:6564"
  exit 77
fi

export TMPDIR=$fresh_home/tmp
mkdir -p "$TMPDIR" "$fresh_home/vice/bin"
cp "$fake_vice" "$fresh_home/vice/bin/x64sc"
export VARDELLO_VICE=$fresh_home/vice

reference_picture "$bench" || exit 1
program=$work/reference/plasma.koala.prg
[ -f "$program" ] || { echo "FAIL vardello-bench wrote no .prg"; ls "$work/reference"; exit 1; }

open_dropped "$exe" "$work/plasma.jpg" || exit 1
echo "ok   the dropped JPEG opened"
settle "" 1 30 "$work/before.png" >/dev/null || { echo "FAIL the picture kept changing"; exit 1; }
/usr/bin/python3 "$here/screen_picture.py" "$work/before.png" "$work/reference/plasma.koala.png" ||
  { echo "FAIL the picture before the run isn't vardello-bench's"; exit 1; }

read -r X Y W H < <(xwininfo -id "$window_id" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
  /Width:/ {w=$NF} /Height:/ {h=$NF} END {print x, y, w, h}')
status_bar() { convert "$1" -crop "${W}x26+${X}+$((Y + H - 26))" +repage "$2"; }
status_bar "$work/before.png" "$work/status-before.png"

xdotool windowactivate --sync "$window_id" 2>/dev/null || true
sleep 0.3
xdotool key --clearmodifiers F5

record=""
for _ in $(seq 300); do
  record=$(find "$fresh_home/vice" "$TMPDIR" -name 'fake-vice-*.txt' 2>/dev/null | head -1)
  [ -n "$record" ] && break
  sleep 0.1
done
[ -n "$record" ] || { echo "FAIL F5 started no VICE"; cat "$fresh_home/out"; exit 1; }
fake_pid=$(basename "$record" .txt)
fake_pid=${fake_pid#fake-vice-}
echo "ok   F5 started the fake x64sc (pid $fake_pid)"

# The arguments one a line, as the fake recorded them.
mapfile -t args < <(sed -n 's/^arg //p' "$record")
after_arg() { # NAME: the argument after NAME
  local i
  for i in "${!args[@]}"; do [ "${args[$i]}" = "$1" ] && { echo "${args[$((i + 1))]:-}"; return 0; }; done
  return 1
}
model=$(after_arg -model) || { echo "FAIL no -model among: ${args[*]}"; exit 1; }
[ "$model" = pal ] || { echo "FAIL -model is $model, not pal"; exit 1; }
started=$(after_arg -autostart) || { echo "FAIL no -autostart among: ${args[*]}"; exit 1; }
case $started in /*) ;; *) started=$(sed -n 's/^cwd //p' "$record")/$started ;; esac
if cmp -s "$started" "$program"; then
  echo "ok   -model pal, and -autostart's program equals vardello-bench's .prg ($(stat -c %s "$program") bytes)"
else
  echo "FAIL the autostarted program $started differs from vardello-bench's .prg"
  exit 1
fi

# The status bar says how it went; the picture stays as it was.
changed=0
for _ in $(seq 50); do
  import -window root "$work/after.png"
  status_bar "$work/after.png" "$work/status-after.png"
  if ! cmp -s <(convert "$work/status-before.png" rgb:-) <(convert "$work/status-after.png" rgb:-); then changed=1; break; fi
  sleep 0.1
done
[ "$changed" = 1 ] || { echo "FAIL the status bar didn't change after F5"; exit 1; }
echo "ok   the status bar changed"
/usr/bin/python3 "$here/screen_picture.py" "$work/after.png" "$work/reference/plasma.koala.png" ||
  { echo "FAIL the picture on the screen changed with the run"; exit 1; }
echo "ok   the picture on the screen is unchanged"

kill "$fake_pid" 2>/dev/null
fake_pid=""
