#!/usr/bin/env bash
# The shell's services in the real window, one start per group: events, the preview window,
# grants and the opener; the close held for a listening page, given up for a page that never
# answers or whose web process ended; the file dialogs; a real drop.
#   shell_services_test.sh VARDELLO-SHELLTEST   (on a display: see with_display.sh)
set -uo pipefail
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/fresh_home.sh"
trap 'rm -rf "$fresh_home"' EXIT
failures=0
run() { echo "== $*"; "$exe" "$@" || failures=$((failures + 1)); }

# A recording handler for https addresses: the opener's only way out in this test.
record=$fresh_home/opened
mkdir -p "$XDG_DATA_HOME/applications"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >>%s\n' "$record" >"$fresh_home/record.sh"
chmod +x "$fresh_home/record.sh"
cat >"$XDG_DATA_HOME/applications/record-https.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Record
Exec=$fresh_home/record.sh %u
MimeType=x-scheme-handler/https;
DESKTOP
printf '[Default Applications]\nx-scheme-handler/https=record-https.desktop\n' >"$XDG_CONFIG_HOME/mimeapps.list"
export BROWSER=/bin/false

export VARDELLO_TEST_DIR=$fresh_home/files VARDELLO_TEST_TOOLS=$here GTK_USE_PORTAL=0 GSETTINGS_BACKEND=memory
mkdir -p "$VARDELLO_TEST_DIR"
convert rose: "$VARDELLO_TEST_DIR/upper.PNG"
convert rose: "$VARDELLO_TEST_DIR/existing.png"
convert rose: "$VARDELLO_TEST_DIR/dropped picture.png"

run --mode services
for _ in $(seq 20); do [ -s "$record" ] && [ "$(wc -l <"$record")" -ge 2 ] && break; sleep 0.1; done
opened=$(sort "$record" 2>/dev/null | tr '\n' ' ')
if [ "$opened" = "https://vardello.org/ https://vardello.org/help " ]; then echo "ok   only the accepted addresses reach the handler"
else echo "FAIL the handler got: $opened"; failures=$((failures + 1)); fi
run --mode close-dead
run --mode close-unacked
run --mode dialogs
run --mode drops
echo "$failures failed groups"
[ "$failures" -eq 0 ]
