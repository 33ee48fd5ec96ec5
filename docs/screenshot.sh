#!/usr/bin/env bash
# The README's picture of the window, made again whenever the look changes: the application in
# fresh folders, Grace Hopper's photograph (python-matplotlib-data) dropped on it and converted
# as a multicolour bitmap cropped to fill the screen (the preset for new pictures, saved through
# vardello-call), the Pencil in hand; once the screen settles (the refined conversion shown) the
# window alone is written as PNG. Needs a display: app/tests/with_display.sh gives it one.
#
#   app/tests/with_display.sh docs/screenshot.sh build/app/vardello build/api/vardello-call docs/window.png
set -uo pipefail
if [ $# -ne 3 ]; then
  echo "usage: screenshot.sh VARDELLO VARDELLO-CALL OUT.png   (on a display: app/tests/with_display.sh)" >&2
  exit 2
fi
exe=$(realpath "$1") call=$(realpath "$2") out=$(realpath -m "$3")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../app/tests" && pwd)
source "$here/fresh_home.sh"
source "$here/dropped_picture.sh"

photo=/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg
[ -f "$photo" ] || { echo "FAIL no $photo (Debian's python-matplotlib-data)"; exit 1; }
cp "$photo" "$work/grace_hopper.jpg"

# The preset for new pictures: the multicolour bitmap, cropped to fill.
PYTHONPATH=$here /usr/bin/python3 - "$call" "$XDG_DATA_HOME/Vardello" <<'PY' || { echo "FAIL the preset for new pictures"; exit 1; }
import sys
from vardello_call import CallSession
session = CallSession(sys.argv[1], sys.argv[2])
settings = session.ask("new", {"format": "koala"})["settings"]
settings["frame"]["mode"] = "fill"
session.ask("set_settings", {"settings": settings, "label": "Framing", "merge": False, "settle": False})
session.ask("save_preset", {"name": "Photo", "groups": ["format", "framing"]})
session.ask("preset_for_new", {"name": "Photo"})
session.close()
PY

open_dropped "$exe" "$work/grace_hopper.jpg" || exit 1
xdotool mousemove --sync 5 5
# Quality Auto refines the conversion once the screen is still: the settled screen shows it.
settle "" 1 60 >/dev/null || { echo "FAIL the window kept changing"; exit 1; }
mkdir -p "$(dirname "$out")"
import -window "$window_id" "$work/window.png" || { echo "FAIL the window couldn't be read"; exit 1; }
convert "$work/window.png" -strip -define png:compression-level=9 "$out" || exit 1
echo "ok   $out: $(identify -format '%w x %h' "$out")"
