# Sourced by the real-window checks that drive the pointer (after fresh_home.sh): the application
# through vardello-windowprobe, which runs a line of JavaScript in its page and answers with the
# result. The probe (probe_pid) ends with the test, and the fresh folders go; files go in $work.

cleanup() {
  if [ -n "${probe_pid:-}" ] && kill -0 "$probe_pid" 2>/dev/null; then kill "$probe_pid"; wait "$probe_pid" 2>/dev/null; fi
  rm -rf "$fresh_home"
}
trap cleanup EXIT
work=$fresh_home/files
mkdir -p "$work"

# Starts the application; sets window_id to its window once the page has its document.
start_probe() { # VARDELLO-WINDOWPROBE
  coproc PROBE { VARDELLO_NO_WINDOW_STATE=1 GTK_USE_PORTAL=0 "$1" 2>"$fresh_home/probe.err"; }
  probe_pid=$PROBE_PID
  # Copies of the coprocess's pipes that command substitutions and pipelines keep too.
  exec {probe_in}>&"${PROBE[1]}" {probe_out}<&"${PROBE[0]}"
  window_id=$(shown_window 'Vardello$' 300)
  [ -n "$window_id" ] || { echo "FAIL no Vardello window"; cat "$fresh_home/probe.err"; return 1; }
  # A call made while the page still loads is lost with the page it started in: ask again.
  local loaded=""
  for _ in $(seq 100); do
    loaded=$(ask 'for (let i = 0; i < 600 && !globalThis.__vardello?.getState().pic; i++) await new Promise((r) => setTimeout(r, 50)); return !!globalThis.__vardello?.getState().pic;' 2>/dev/null)
    [ "$loaded" = true ] && break
    sleep 0.2
  done
  [ "$loaded" = true ] || { echo "FAIL the page showed no picture"; cat "$fresh_home/probe.err"; return 1; }
  define_settled
}

# Runs a line of JavaScript (an async function's body) in the page; prints its result as JSON, or
# fails saying the page's error. Each question carries a number of its own that its answer repeats:
# an answer that comes after its question gave up waiting is passed over, not taken for the next's.
ask() { # JAVASCRIPT
  local line="" n=${EPOCHREALTIME/./}
  printf '%s\t%s\n' "$n" "$1" >&"$probe_in"
  while IFS= read -r -t 120 line <&"$probe_out"; do
    case $line in "probe: "*) ;; *) continue ;; esac
    line=${line#probe: }
    jq -e --arg n "$n" '.n == $n' <<<"$line" >/dev/null 2>&1 && break
    line=""
  done
  if jq -e 'has("ok")' <<<"$line" >/dev/null 2>&1; then
    jq -c '.ok' <<<"$line"
  else
    echo "FAIL the page: ${line:-no answer}" >&2
    return 1
  fi
}

# Opens a picture by its path and waits until its picture is shown and nothing is in flight.
open_picture() { # PATH
  ask "await __vardello.apply('open_file', { path: $(jq -Rn --arg p "$1" '$p') }); return await settled();" >/dev/null
}

# The page's own wait, defined once: no settings queued, no render in flight, a picture drawn.
define_settled() {
  ask 'globalThis.settled = async () => { for (let i = 0; i < 600; i++) { const s = __vardello.getState(); if (__vardello.queuedSettings.length === 0 && !s.busy && s.pic) { await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true; } await new Promise((r) => setTimeout(r, 50)); } return false; }; return true;' >/dev/null
}

# An element's box in the page, scrolled into view first: "x y w h" in CSS pixels (the window
# shows the page at a device-pixel ratio of 1).
box_of() { # SELECTOR
  ask "const e = document.querySelector($(jq -Rn --arg s "$1" '$s')); if (!e) return null; e.scrollIntoView({ block: 'center' }); await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); const b = e.getBoundingClientRect(); return [b.left, b.top, b.width, b.height].map(Math.round).join(' ');" | jq -r '.'
}
