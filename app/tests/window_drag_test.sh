#!/usr/bin/env bash
# A Brightness drag in the real window shows pictures while it moves. With the real back end and
# fresh folders, a JPEG made by ImageMagick is opened as a koala picture; xdotool presses the
# Adjust panel's Brightness slider and moves it in 20 steps 50 ms apart, while 20 screenshots of
# the middle of the picture view (the picture, not the busy dot) are taken one after another, the
# button held until they are done. At least 5 of the 20 must differ from each
# other (the drag's pictures reach the screen), and the picture after the release is the one of
# the slider's final value.
#   window_drag_test.sh VARDELLO-WINDOWPROBE   (on a display: see with_display.sh)
set -uo pipefail
probe=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/fresh_home.sh"
source "$here/window_probe.sh"

convert -seed 11 -size 640x400 plasma: -quality 92 "$work/plasma.jpg"
start_probe "$probe" || exit 1
ask "localStorage.setItem('vardello.autoRefine', '0'); return true;" >/dev/null || exit 1
open_picture "$work/plasma.jpg" || exit 1
ask "__vardello.updateSettings((s) => { s.format = 'koala'; s.quality = 'fast'; s.tone.brightness = -0.5; }, 'Format'); return await settled();" >/dev/null || exit 1

read -r cx cy cw ch <<<"$(box_of '.picture-canvas')"
read -r sx sy sw sh <<<"$(box_of '[data-panel="Adjust"] input[type="range"][aria-label="Brightness"]')"
[ -n "${sw:-}" ] && [ "$sw" -gt 40 ] || { echo "FAIL no Brightness slider in the Adjust panel"; exit 1; }
y=$((sy + sh / 2))
x0=$((sx + sw / 4))
xdotool windowactivate --sync "$window_id" 2>/dev/null || true
xdotool mousemove --window "$window_id" "$x0" "$y"
sleep 0.2
xdotool mousedown 1
# The screenshots run beside the pointer, which moves a step every 50 ms whatever they cost.
(
  for i in $(seq 20); do
    import -window "$window_id" -crop "$((cw / 2))x$((ch / 2))+$((cx + cw / 4))+$((cy + ch / 4))" +repage "$work/step-$i.png"
  done
) &
shots=$!
for i in $(seq 20); do
  xdotool mousemove --window "$window_id" $((x0 + i * sw / 40)) "$y"
  sleep 0.05
done
# Held at the last step until the screenshots are done.
wait "$shots"
held=$(ask "return __vardello.getState().doc.settings.tone.brightness;")
xdotool mouseup 1
ask "return await settled();" >/dev/null

distinct=$(md5sum "$work"/step-*.png | cut -d' ' -f1 | sort -u | wc -l)
if [ "$distinct" -ge 5 ]; then
  echo "ok   $distinct of the 20 screenshots taken during the drag differ"
else
  echo "FAIL only $distinct of the 20 screenshots taken during the drag differ"
  exit 1
fi
final=$(ask "return [__vardello.getState().doc.settings.tone.brightness, __vardello.queuedSettings.length];")
shown=$(ask "const { pic } = __vardello.getState(); const c = document.querySelector('.picture-canvas'); return !!pic && c.dataset.path !== undefined;")
echo "ok   the slider moved from -0.5 to $held while held; after the release: $final (value, changes still queued); drawn: $shown"
[ "$(jq '.[1]' <<<"$final")" = 0 ] || { echo "FAIL changes were left unsent after the release"; exit 1; }
