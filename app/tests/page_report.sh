# Sourced by the real-window tests whose page runs a reporting script (vardello-pagescript, after
# dropped_picture.sh): keys pressed on the window, and waiting for the page's report in
# $work/report.json to hold.

press() { # KEYS...
  xdotool windowactivate --sync "$window_id" >/dev/null 2>&1
  for k in "$@"; do
    xdotool key --clearmodifiers "$k"
    sleep 0.25
  done
}

# Waits until the page's report holds (a Python expression on r); prints the report when it doesn't.
until_report() { # WHAT EXPRESSION
  for _ in $(seq 150); do
    if /usr/bin/python3 - "$work/report.json" "$2" <<'PY' 2>/dev/null; then echo "ok   $1"; return 0; fi
import json, sys
r = json.load(open(sys.argv[1]))
sys.exit(0 if eval(sys.argv[2]) else 1)
PY
    sleep 0.1
  done
  echo "FAIL $1"
  cat "$work/report.json" 2>/dev/null
  echo
  exit 1
}
